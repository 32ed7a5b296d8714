// Request dispatch: registers the routes of the route table, receives the request, builds its
// task (transaction ID, endpoint identity, the environment chosen from the agent service URL),
// runs the matching route handler and sends exactly one response.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/timeutil.h"
#include "config/plugin_config.h"
#include "handler/notification.h"
#include "handler/route_handlers.h"
#include "logger/logger.h"
#include "protocol/protocol.h"

namespace pavlet {

inline constexpr std::string_view kDispatchErrorCode = "Request-Error";
inline constexpr std::string_view kUnreadableRequestTransaction = "PAVLET-PLUGIN";

class Dispatcher final {
 public:
  using ServerFactory = std::function<std::shared_ptr<protocol::Server>()>;

  // Serves the routes of `routes` at the paths of `config`, each with the parts `log`, `config`
  // and `mgr`. Requests that match a route hold the task lock at `task_lock_path` (see
  // task_lock.h) until their response has been written, and then keep their outcome in
  // `last_task_path` (see last_task.h); a record that cannot be written is logged as a warning.
  Dispatcher(std::shared_ptr<logger::Log> log, std::shared_ptr<const PluginConfig> config,
             std::shared_ptr<OstrelManager> mgr, ServerFactory make_server,
             std::string task_lock_path, std::string last_task_path,
             std::function<Time()> clock = NowUTC,
             std::span<const RouteEntry> routes = kRouteTable);

  // Reads the request from standard input, runs it and writes the response to standard output.
  // Returns the error of writing the response.
  Error StartProcess();

 private:
  Error HandleRequest(Result<std::shared_ptr<protocol::Request>> received);
  // Answers a request that reached no route with an "install" failure notification.
  Error SendFailure(std::string_view transaction_id, const std::string& description);
  // Answers a request of `entry`'s route with `notification`, then keeps its outcome. Once the
  // answer is built, the handler's `closing_line` and then a `handler_error` are logged.
  Error SendAndRecord(const RouteEntry& entry, const std::string& tx,
                      const SetupInstallNotification& notification, const Time& started,
                      const std::string* handler_error = nullptr,
                      const std::optional<logger::FormatAt>& closing_line = std::nullopt);
  // A route per table entry, each remembered with its entry.
  std::vector<std::shared_ptr<protocol::Route>> MakeRoutes();
  // The table entry a matched route was made from; null for a route from elsewhere.
  const RouteEntry* EntryOf(const protocol::Route& route) const;

  std::shared_ptr<const PluginConfig> config_;
  HandlerParts parts_;
  std::span<const RouteEntry> routes_;
  ServerFactory make_server_;
  std::string task_lock_path_;
  std::string last_task_path_;
  std::function<Time()> clock_;
  std::shared_ptr<protocol::Server> server_;
  std::map<const protocol::Route*, const RouteEntry*> entries_;
};

// The task of `request`: `transaction_id`, the "Private-Endpoint" header as the identity, no proxy,
// and the environment of `service_url`.
Task TaskOf(const protocol::Request& request, std::string transaction_id, std::string service_url);

// The header values that never reach a log line in clear.
protocol::Request MaskedForLog(const protocol::Request& request);

}  // namespace pavlet
