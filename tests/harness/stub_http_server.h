// An HTTP or HTTPS server on a free loopback port, run on its own thread for the life of the
// object, that records every request and answers from handlers the test registers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pavlet {

struct StubRequest {
  std::string method;
  std::string path;                                          // with the query
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;

  // Values of the header `name`, matched without regard to case.
  std::vector<std::string> Values(std::string_view name) const;
};

struct StubReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Certificate and key files for an HTTPS stand-in.
struct TlsFiles {
  std::string certificate_path;
  std::string key_path;
};

// The TLS versions an HTTPS stand-in speaks.
enum class TlsVersions {
  kCurrent,      // the TLS library's defaults
  kOnly10And11,  // TLS 1.0 and 1.1 and nothing later, as an outdated server speaks
};

class StubHttpServer {
 public:
  using Handler = std::function<StubReply(const StubRequest&)>;

  // Plain HTTP; with `tls`, HTTPS with that certificate and `versions`.
  StubHttpServer();
  explicit StubHttpServer(const TlsFiles& tls, TlsVersions versions = TlsVersions::kCurrent);
  ~StubHttpServer();
  StubHttpServer(const StubHttpServer&) = delete;
  StubHttpServer& operator=(const StubHttpServer&) = delete;

  // Answers requests for `path` (any method); unknown paths get 404.
  void Handle(const std::string& path, Handler handler);
  // Shorthand: a fixed answer.
  void Answer(const std::string& path, int status, std::string body = {});

  int port() const { return port_; }
  // "http://127.0.0.1:<port><path>" (https for a TLS server).
  std::string URL(std::string_view path) const;
  std::vector<StubRequest> Requests() const;

 private:
  struct State;
  void Start();

  std::unique_ptr<State> state_;
  int port_ = 0;
  bool tls_ = false;
};

}  // namespace pavlet
