// The outbound path in memory: answers by address, records every request.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outbound/communication.h"

namespace pavlet {

class FakeCommunication final : public Communication {
 public:
  struct Sent {
    std::string method, url, transaction_id, body, shown_url;
    bool had_headers = false;
    const ProxySetting* proxy = nullptr;
    std::string proxy_ip;  // "<null>" without a proxy
  };
  Result<std::shared_ptr<HttpResponse>> CreateAndExecuteRequest(
      const OutboundRequest& request) override;

  // Requests whose URL starts with `base` get `status` and `body` (of two bases that fit, the one
  // first in text order); an empty `base` answers every request no other base answers. A request
  // nothing answers fails as an unreachable server does.
  void Answer(const std::string& base, int status, std::string body);
  // Requests whose URL starts with `base` fail with `error`.
  void Refuse(const std::string& base, std::string error);
  // Every request throws std::runtime_error(`what`), as a fault deep below would.
  void Throw(std::string what) { thrown_ = std::move(what); }

  std::vector<Sent> sent;

 private:
  struct Reply {
    int status = 0;
    std::string body;
    std::string error;
  };
  std::map<std::string, Reply> replies_;
  std::string thrown_;
};

}  // namespace pavlet
