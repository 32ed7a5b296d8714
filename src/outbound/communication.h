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

// One outbound request as the plug-in asks for it. Everything it points to must outlive the call.
struct OutboundRequest {
  std::string_view method;
  std::string_view url;
  std::string_view transaction_id;
  std::string_view body;
  const protocol::Headers* extra_headers = nullptr;  // may be null
  const ProxySetting* proxy = nullptr;               // the agent's proxy; may be null
  // When not empty, stands for `url` in every log line and error text (it masks credentials or
  // secrets carried in the URL).
  std::string_view shown_url;
};

class Communication {
 public:
  virtual ~Communication() = default;
  // Any status comes back as a response; an error only when no response was had.
  virtual Result<std::shared_ptr<HttpResponse>> CreateAndExecuteRequest(
      const OutboundRequest& request) = 0;
};

}  // namespace pavlet
