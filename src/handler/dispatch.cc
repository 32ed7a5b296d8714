#include "handler/dispatch.h"

#include <algorithm>
#include <cctype>

#include "common/format.h"
#include "common/strings.h"
#include "handler/last_task.h"
#include "handler/notification.h"
#include "handler/task_lock.h"
#include "protocol/message_format.h"

namespace pavlet {
namespace {

constexpr char kMask[] = "*****";
constexpr char kServiceURLHeader[] = "Orvanta-Platform-Agent-Service-Url";
constexpr char kReceiveFailed[] = "ErrorHandleRequest unable to receive request. Error %+v";
constexpr char kNoServiceURL[] =
    "ErrorHandleRequest failed to process request as AgentServiceURL is empty";
constexpr char kNoRoute[] = "ErrorHandleRequest Could not match to any route";

}  // namespace

Dispatcher::Dispatcher(std::shared_ptr<logger::Log> log, std::shared_ptr<const PluginConfig> config,
                       std::shared_ptr<OstrelManager> mgr, ServerFactory make_server,
                       std::string task_lock_path, std::string last_task_path,
                       std::function<Time()> clock, std::span<const RouteEntry> routes)
    : config_(std::move(config)),
      parts_{std::move(log), config_, std::move(mgr)},
      routes_(routes),
      make_server_(std::move(make_server)),
      task_lock_path_(std::move(task_lock_path)),
      last_task_path_(std::move(last_task_path)),
      clock_(std::move(clock)) {}

Error Dispatcher::StartProcess() {
  server_ = make_server_();
  server_->RegisterRoutes(MakeRoutes());
  return HandleRequest(server_->ReceiveRequest());
}

std::vector<std::shared_ptr<protocol::Route>> Dispatcher::MakeRoutes() {
  std::vector<std::shared_ptr<protocol::Route>> routes;
  for (const RouteEntry& entry : routes_) {
    routes.push_back(
        std::make_shared<protocol::Route>(protocol::Route{config_->PluginPath.*entry.path}));
    entries_[routes.back().get()] = &entry;
  }
  return routes;
}

const RouteEntry* Dispatcher::EntryOf(const protocol::Route& route) const {
  auto found = entries_.find(&route);
  return found == entries_.end() ? nullptr : found->second;
}

Error Dispatcher::SendFailure(std::string_view transaction_id, const std::string& description) {
  return server_->SendResponse(
      *CreateStatusResponse(*parts_.log, transaction_id,
                            MakeNotification(kActionInstall, kStatusFailure, description), clock_));
}

Error Dispatcher::SendAndRecord(const RouteEntry& entry, const std::string& tx,
                                const SetupInstallNotification& notification, const Time& started,
                                const std::string* handler_error,
                                const std::optional<logger::FormatAt>& closing_line) {
  const auto response = CreateStatusResponse(*parts_.log, tx, notification, clock_);
  if (closing_line) parts_.log->Info(tx, *closing_line);
  if (handler_error != nullptr) {
    parts_.log->Error(tx, kDispatchErrorCode, "Route handle error %+v", *handler_error);
  }
  Error sent = server_->SendResponse(*response);
  const LastTask record = LastTaskOf(std::string(entry.key), tx, notification, started, clock_());
  if (Error err = WriteLastTask(last_task_path_, record)) {
    parts_.log->Warn(tx, "the last task's outcome was not kept in %s: %v", last_task_path_, err);
  }
  return sent;
}

Error Dispatcher::HandleRequest(Result<std::shared_ptr<protocol::Request>> received) {
  logger::Log& log = *parts_.log;
  if (!received.ok()) {
    const std::string text = Sprintf(kReceiveFailed, received.err().Text());
    log.Error(kUnreadableRequestTransaction, kDispatchErrorCode, "%s", text);
    return SendFailure(kUnreadableRequestTransaction, text);
  }
  protocol::Request& request = *received.value();
  const Time started = clock_();

  std::string tx = request.headers.GetKeyValue("X-Request-Id");
  if (tx.empty()) {
    tx = FormatRFC3339Seconds(clock_());
    request.headers.SetKeyValue("X-Request-Id", tx);
  }
  log.Debug(tx, "ReceiveRequest: %+v", MaskedForLog(request));

  const std::string service_url = request.headers.GetKeyValue(kServiceURLHeader);
  if (service_url.empty()) {
    log.Error(tx, kDispatchErrorCode, kNoServiceURL);
    return SendFailure(tx, kNoServiceURL);
  }
  const RouteEntry* entry = request.route ? EntryOf(*request.route) : nullptr;
  if (entry == nullptr) {
    log.Error(tx, kDispatchErrorCode, kNoRoute);
    return SendFailure(tx, kNoRoute);
  }
  const Task task = TaskOf(request, tx, service_url);

  // Held until the response below has been sent.
  TaskLock task_lock = TaskLock::Acquire(task_lock_path_, config_->TaskLockWaitInSeconds, log, tx);
  if (task_lock.state() == TaskLock::State::kBusy) {
    log.Error(tx, kDispatchErrorCode, kTaskStillRunning);
    return SendAndRecord(
        *entry, tx, MakeNotification(entry->action, kStatusFailure, kTaskStillRunning), started);
  }

  const RouteOutcome outcome = entry->handle(parts_, task, request);
  return SendAndRecord(*entry, tx, outcome.notification, started, outcome.LoggedError(),
                       outcome.closing_line);
}

Task TaskOf(const protocol::Request& request, std::string transaction_id, std::string service_url) {
  Task task;
  task.transaction_id = std::move(transaction_id);
  task.identity = request.headers.GetKeyValue("Private-Endpoint");
  task.environment = EnvironmentOf(service_url);
  task.service_url = std::move(service_url);
  return task;
}

protocol::Request MaskedForLog(const protocol::Request& request) {
  protocol::Request shown = request;
  for (const char* key :
       {"Orvanta-Platform-Registration-Token", "Orvanta-Platform-Proxy-Setting"}) {
    auto it = shown.headers.find(key);
    if (it == shown.headers.end()) continue;
    for (auto& value : it->second) value = kMask;
  }
  return shown;
}

}  // namespace pavlet
