// A forward proxy on a free loopback port that records the exact head and body of every request
// it receives. It either answers every request itself with a fixed status, or forwards:
// absolute-form requests go to their loopback origin (re-written to origin form, without the
// proxy's own headers), CONNECT opens a tunnel to a loopback target. It also serves as a plain
// recording server for requests in origin form.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace pavlet {

struct ProxiedRequest {
  std::string method;
  std::string target;                                        // as written in the request line
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as received
  std::string body;

  // Values of the header `name`, matched without regard to case.
  std::vector<std::string> Values(std::string_view name) const;
  // Header names in order.
  std::vector<std::string> Names() const;
};

class RecordingProxy {
 public:
  // Forwards requests.
  RecordingProxy();
  // Answers every request (CONNECT included) with `status` and `body`.
  RecordingProxy(int status, std::string body);
  ~RecordingProxy();
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string URL() const;
  std::vector<ProxiedRequest> Requests() const;

 private:
  void Listen();
  void AcceptLoop();
  void Serve(int client);
  void Forward(int client, const ProxiedRequest& request);
  void Tunnel(int client, const ProxiedRequest& request);

  bool answer_ = false;
  int status_ = 0;
  std::string body_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<ProxiedRequest> requests_;
};

}  // namespace pavlet
