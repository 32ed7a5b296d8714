// Request dispatch: registers the routes of the route table, receives the request, builds its
// whole task (transaction ID, endpoint identity, the environment chosen from the agent service
// URL, the start time, the proxy the route's entry reads), runs the matching route handler and
// sends exactly one response.
#pragma once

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
  // Serves the routes of `routes` at the paths of `config` on `server`, each with the parts
  // `log`, `config`, `mgr` and `env`. Requests that match a route hold the task lock at
  // `task_lock_path` (see task_lock.h) until their response has been written, and then keep
  // their outcome in `last_task_path` through `env` (see last_task.h); a record that cannot be
  // written is logged as a warning. Every time stamp comes from `env`.
  Dispatcher(std::shared_ptr<logger::Log> log, std::shared_ptr<const PluginConfig> config,
             std::shared_ptr<OstrelManager> mgr, std::shared_ptr<Env> env,
             std::shared_ptr<protocol::Server> server, std::string task_lock_path,
             std::string last_task_path, std::span<const RouteEntry> routes = kRouteTable);

  // Reads the request from standard input, runs it and writes the response to standard output.
  // Returns the error of writing the response.
  Error StartProcess();

 private:
  Error HandleRequest(Result<std::shared_ptr<protocol::Request>> received);
  // Answers a request that reached no route with an "install" failure notification.
  Error SendFailure(std::string_view transaction_id, const std::string& description);
  // Answers a request of `entry`'s route with `outcome`, then keeps its outcome. Once the answer
  // is built, the outcome's closing line and then its error are logged.
  Error SendAndRecord(const RouteEntry& entry, const Task& task, const RouteOutcome& outcome);

  std::shared_ptr<const PluginConfig> config_;
  HandlerParts parts_;
  std::span<const RouteEntry> routes_;
  std::shared_ptr<protocol::Server> server_;
  std::string task_lock_path_;
  std::string last_task_path_;
};

// The task of `request`: `transaction_id`, the "Private-Endpoint" header as the identity, the
// environment of `service_url`, `started`, and no proxy.
Task TaskOf(const protocol::Request& request, std::string transaction_id, std::string service_url,
            Time started);

// What `entry`'s route answers `request` with under `task`: the proxy header read into the task
// as the entry says (a header that cannot be read is the entry's failure), then its handler; a
// handler that throws answers "crashed pavlet plugin in <key> with error: <what>".
RouteOutcome RunRoute(const RouteEntry& entry, const HandlerParts& parts, Task task,
                      protocol::Request& request);

// The header values that never reach a log line in clear: the token and proxy headers masked,
// the user information of the agent service URL shown as "***".
protocol::Request MaskedForLog(const protocol::Request& request);

}  // namespace pavlet
