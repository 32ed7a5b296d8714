// Request dispatch: registers the five routes from the configuration, receives the request,
// takes its transaction ID, selects the environment from the agent service URL, runs the
// matching route handler and sends exactly one response.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/timeutil.h"
#include "config/plugin_config.h"
#include "handler/handler.h"
#include "handler/notification.h"
#include "handler/route_handlers.h"
#include "logger/logger.h"
#include "protocol/protocol.h"

namespace pavlet {

inline constexpr std::string_view kDispatchErrorCode = "Request-Error";
inline constexpr std::string_view kUnreadableRequestTransaction = "PAVLET-PLUGIN";

class HandlerImpl final : public Handler {
 public:
  using ServerFactory = std::function<std::shared_ptr<protocol::Server>()>;

  // Requests that match a route hold the task lock at `task_lock_path` (see task_lock.h) until
  // their response has been written.
  HandlerImpl(HandlerParts parts, ServerFactory make_server, std::string task_lock_path,
          std::function<Time()> clock = NowUTC);

  Error StartProcess() override;

 private:
  void ReceiveRequest();
  Error HandleRequest();
  Error SendFailure(std::string_view transaction_id, const std::string& description,
                    std::string_view action = kActionInstall);
  // The notification action of the route registered for `path`.
  std::string_view RouteAction(const std::string& path) const;
  std::vector<std::shared_ptr<protocol::Route>> MakeRoutes() const;

  HandlerParts parts_;
  ServerFactory make_server_;
  std::string task_lock_path_;
  std::function<Time()> clock_;
  std::optional<Result<std::shared_ptr<protocol::Request>>> received_;
};

// Sets the configuration's environment ("INT", "QA" or "PROD") and that environment's agent
// service URL from `url`: "integration" anywhere selects INT, else "qa" anywhere selects QA,
// else PROD; the tests ignore letter case.
void SetupEnvironment(PluginConfig& config, const std::string& url);

// The header values that never reach a log line in clear.
protocol::Request MaskedForLog(const protocol::Request& request);

}  // namespace pavlet
