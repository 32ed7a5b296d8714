/*
 * Takes one request from the server to its answer. StartProcess registers the routes and receives;
 * HandleRequest settles the transaction ID, refuses requests without a service URL or route, takes
 * the task lock and runs the route. RunRoute reads the proxy settings before the handler starts
 * and turns a thrown exception into a failed outcome. Refusals made before a route is known are
 * only sent, while later outcomes, a busy lock included, are sent and then recorded as the last
 * task.
 */
#include "handler/dispatch.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "common/fault.h"
#include "common/format.h"
#include "common/secret.h"
#include "common/strings.h"
#include "handler/last_task.h"
#include "handler/notification.h"
#include "handler/task_lock.h"
#include "outbound/url.h"
#include "protocol/message_format.h"

namespace pavlet {
namespace {

constexpr char kMask[] = "*****";
constexpr char kServiceURLHeader[] = "Orvanta-Platform-Agent-Service-Url";
constexpr char kReceiveFailed[] = "ErrorHandleRequest unable to receive request. Error %+v";
constexpr char kNoServiceURL[] =
    "ErrorHandleRequest failed to process request as AgentServiceURL is empty";
constexpr char kNoRoute[] = "ErrorHandleRequest Could not match to any route";

// A handler that throws (a fault deep below it, in memory or a library) answers a failure that
// names its route, instead of ending the process without a notification.
RouteOutcome GuardedHandle(const RouteEntry& entry, const HandlerParts& parts, const Task& task,
                           protocol::Request& request) {
  std::string fault;
  try {
    return entry.handle(parts, task, request);
  } catch (const std::exception& thrown) {
    fault = DescribeFault(thrown);
  } catch (...) {
    fault = "unknown fault";
  }
  parts.log->Error(task.transaction_id, entry.key, "route %s crashed with error: %s", entry.key,
                   fault);
  return Failed(entry.action,
                Sprintf("crashed pavlet plugin in %s with error: %s", entry.key, fault));
}

}  // namespace

// The parts copy the member config_ because the parameter has already been moved from, so config_
// must be declared before parts_ in the class. The routes arrive as a span, which owns nothing:
// the table behind it must outlive the dispatcher.
Dispatcher::Dispatcher(std::shared_ptr<logger::Log> log, std::shared_ptr<const PluginConfig> config,
                       std::shared_ptr<OstrelManager> mgr, std::shared_ptr<Env> env,
                       std::shared_ptr<protocol::Server> server, std::string task_lock_path,
                       std::string last_task_path, std::span<const RouteEntry> routes)
    : config_(std::move(config)),
      parts_{std::move(log), config_, std::move(mgr), std::move(env)},
      routes_(routes),
      server_(std::move(server)),
      task_lock_path_(std::move(task_lock_path)),
      last_task_path_(std::move(last_task_path)) {}

Error Dispatcher::StartProcess() {
  std::vector<std::string> templates;
  // The templates keep the order of routes_, since HandleRequest uses the entry number of the
  // matched route as an index into that same table.
  for (const RouteEntry& entry : routes_) templates.push_back(PathOf(*config_, entry));
  server_->RegisterRoutes(templates);
  return HandleRequest(server_->ReceiveRequest());
}

// No route is known to these callers, so the answer carries the install action whatever was asked
// for.
Error Dispatcher::SendFailure(std::string_view transaction_id, const std::string& description) {
  return server_->SendResponse(*CreateStatusResponse(
      *parts_.log, transaction_id, MakeNotification(kActionInstall, kStatusFailure, description),
      parts_.env->Now()));
}

// Sends first and records second, so a record that cannot be written never holds back the answer;
// it costs a warning only. The record is attempted even if sending failed, and the caller gets the
// sending error alone.
Error Dispatcher::SendAndRecord(const RouteEntry& entry, const Task& task,
                                const RouteOutcome& outcome) {
  const std::string& tx = task.transaction_id;
  const auto response =
      CreateStatusResponse(*parts_.log, tx, outcome.notification, parts_.env->Now());
  if (outcome.closing_line) parts_.log->Info(tx, *outcome.closing_line);
  if (const std::string* error = outcome.LoggedError()) {
    parts_.log->Error(tx, kDispatchErrorCode, "Route handle error %+v", *error);
  }
  Error sent = server_->SendResponse(*response);
  const LastTask record =
      LastTaskOf(std::string(entry.key), tx, outcome.notification, task.started, parts_.env->Now());
  if (Error err = WriteLastTask(*parts_.env, last_task_path_, record)) {
    parts_.log->Warn(tx, "the last task's outcome was not kept in %s: %v", last_task_path_, err);
  }
  return sent;
}

Error Dispatcher::HandleRequest(Result<std::shared_ptr<protocol::Request>> received) {
  logger::Log& log = *parts_.log;
  // Without a request there is no transaction ID to answer under, so a fixed one stands in for
  // both the log and the response.
  if (!received.ok()) {
    const std::string text = Sprintf(kReceiveFailed, received.err().Text());
    log.Error(kUnreadableRequestTransaction, kDispatchErrorCode, "%s", text);
    return SendFailure(kUnreadableRequestTransaction, text);
  }
  protocol::Request& request = *received.value();
  const Time started = parts_.env->Now();

  std::string tx = request.headers.GetKeyValue("X-Request-Id");
  if (tx.empty()) {
    tx = FormatRFC3339Seconds(started);
    // The made-up ID is also put into the request, so that code reading the header later sees the
    // same ID as the log and the answer.
    request.headers.SetKeyValue("X-Request-Id", tx);
  }
  // Logged ahead of the checks below, so refused requests appear in the log too.
  log.Debug(tx, "ReceiveRequest: %+v", MaskedForLog(request));

  const std::string service_url = request.headers.GetKeyValue(kServiceURLHeader);
  if (service_url.empty()) {
    log.Error(tx, kDispatchErrorCode, kNoServiceURL);
    return SendFailure(tx, kNoServiceURL);
  }
  // The bounds check must come before the table is indexed: with 5 routes, entry 4 is the last one
  // accepted.
  if (!request.route || request.route->entry >= routes_.size()) {
    log.Error(tx, kDispatchErrorCode, kNoRoute);
    return SendFailure(tx, kNoRoute);
  }
  const RouteEntry& entry = routes_[request.route->entry];
  const Task task = TaskOf(request, tx, service_url, started);

  // Held until the response below has been sent.
  TaskLock task_lock = TaskLock::Acquire(task_lock_path_, config_->TaskLockWaitInSeconds, log, tx);
  // Only the busy state stops the task; any other state of the lock lets it go on.
  if (task_lock.state() == TaskLock::State::kBusy) {
    log.Error(tx, kDispatchErrorCode, kTaskStillRunning);
    return SendAndRecord(entry, task,
                         FailedWithoutError(entry.action, std::string(kTaskStillRunning)));
  }

  return SendAndRecord(entry, task, RunRoute(entry, parts_, task, request));
}

// The task is taken by value, so the proxy settings are filled into this call's own copy and the
// caller's task stays without them. The header is wiped after it is read but before the result is
// checked, so it goes on failure as well.
RouteOutcome RunRoute(const RouteEntry& entry, const HandlerParts& parts, Task task,
                      protocol::Request& request) {
  auto proxy = ReadProxySettingsFromRequest(request, entry.proxy);
  // The header carries the proxy password; nothing reads it again.
  request.headers.Wipe(kProxySettingHeader);
  if (!proxy.ok()) return Failed(entry.action, Sprintf(entry.proxy_failure, proxy.err()));
  task.proxy = std::move(proxy.value());
  return GuardedHandle(entry, parts, task, request);
}

Task TaskOf(const protocol::Request& request, std::string transaction_id, std::string service_url,
            Time started) {
  Task task;
  task.transaction_id = std::move(transaction_id);
  task.identity = request.headers.GetKeyValue("Private-Endpoint");
  // The environment must be worked out before the next line moves the URL away.
  task.environment = EnvironmentOf(service_url);
  task.service_url = std::move(service_url);
  task.started = started;
  return task;
}

// Masks a copy, because the handlers still need the real header values in the request itself. A
// header that is absent is skipped rather than added, and one with several values has each of them
// masked.
protocol::Request MaskedForLog(const protocol::Request& request) {
  protocol::Request shown = request;
  for (const char* key : {kRegistrationTokenHeader, kProxySettingHeader}) {
    auto it = shown.headers.find(key);
    if (it == shown.headers.end()) continue;
    for (auto& value : it->second) {
      WipeSecret(value);  // the copy's buffer would otherwise keep what the mask does not cover
      value = kMask;
    }
  }
  // A user name and password in the agent service URL are refused later, but never logged.
  auto service = shown.headers.find(kServiceURLHeader);
  if (service != shown.headers.end()) {
    for (auto& value : service->second) value = webclient::RedactUserInfo(value);
  }
  return shown;
}

}  // namespace pavlet
