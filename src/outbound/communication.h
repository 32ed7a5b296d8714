// Outbound HTTP requests. Every request of the plug-in goes through CreateAndExecuteRequest,
// which tries the agent's proxy, then a direct connection, then the system proxy settings.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "config/plugin_config.h"
#include "outbound/http_response.h"

namespace pavlet {
namespace protocol {
class Headers;
}  // namespace protocol

class Communication {
 public:
  virtual ~Communication() = default;
  // `extra_headers` and `proxy` may be null. `shown_url`, when not empty, stands for `url` in
  // every log line and error text (it masks credentials carried in the URL). Any status comes
  // back as a response; an error only when no response was had.
  virtual Result<std::shared_ptr<HttpResponse>> CreateAndExecuteRequest(
      std::string_view method, std::string_view url, std::string_view transaction_id,
      std::string_view body, const protocol::Headers* extra_headers, const ProxySetting* proxy,
      std::string_view shown_url = {}) = 0;
};

}  // namespace pavlet
