#include "handler/dispatch.h"

#include <algorithm>
#include <cctype>

#include "common/format.h"
#include "common/strings.h"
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
constexpr char kNoResponse[] = "ErrorHandleRequest no valid reponse from action";

// A route whose handler runs with a copy of the parts taken at registration.
std::shared_ptr<protocol::Route> BindRoute(const std::string& path, const HandlerParts& parts,
                                           const RouteEntry& entry) {
  auto route = std::make_shared<protocol::Route>();
  route->path = path;
  route->handle = [parts, handle = entry.handle](protocol::Request& request) {
    return handle(parts, request);
  };
  return route;
}

}  // namespace

HandlerImpl::HandlerImpl(std::shared_ptr<logger::Log> log, std::shared_ptr<PluginConfig> config,
                         std::shared_ptr<OstrelManager> mgr, ServerFactory make_server,
                         std::string task_lock_path, std::function<Time()> clock)
    : config_(std::move(config)),
      parts_{std::move(log), config_, std::move(mgr)},
      make_server_(std::move(make_server)),
      task_lock_path_(std::move(task_lock_path)),
      clock_(std::move(clock)) {}

Error HandlerImpl::StartProcess() {
  server_ = make_server_();
  server_->RegisterRoutes(MakeRoutes());
  return HandleRequest(server_->ReceiveRequest());
}

std::vector<std::shared_ptr<protocol::Route>> HandlerImpl::MakeRoutes() {
  std::vector<std::shared_ptr<protocol::Route>> routes;
  for (const RouteEntry& entry : kRouteTable) {
    routes.push_back(BindRoute(config_->PluginPath.*entry.path, parts_, entry));
    entries_[routes.back().get()] = &entry;
  }
  return routes;
}

const RouteEntry* HandlerImpl::EntryOf(const protocol::Route& route) const {
  auto found = entries_.find(&route);
  return found == entries_.end() ? nullptr : found->second;
}

Error HandlerImpl::SendFailure(std::string_view transaction_id, const std::string& description,
                               std::string_view action) {
  auto response = CreateStatusResponse(
      *parts_.log, transaction_id, MakeNotification(action, kStatusFailure, description), clock_);
  return server_->SendResponse(*response);
}

Error HandlerImpl::HandleRequest(Result<std::shared_ptr<protocol::Request>> received) {
  logger::Log& log = *parts_.log;
  if (!received.ok()) {
    const std::string text = Sprintf(kReceiveFailed, received.err.Text());
    log.Error(kUnreadableRequestTransaction, kDispatchErrorCode, "%s", text);
    return SendFailure(kUnreadableRequestTransaction, text);
  }
  protocol::Request& request = *received.value;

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
  // Before any route handler runs, so every holder of the configuration reads this request's
  // environment.
  SetupEnvironment(*config_, service_url);

  if (!request.route) {
    log.Error(tx, kDispatchErrorCode, kNoRoute);
    return SendFailure(tx, kNoRoute);
  }

  // Held until the response below has been sent.
  TaskLock task_lock = TaskLock::Acquire(task_lock_path_, config_->TaskLockWaitInSeconds, log, tx);
  if (task_lock.state() == TaskLock::State::kBusy) {
    log.Error(tx, kDispatchErrorCode, kTaskStillRunning);
    const RouteEntry* entry = EntryOf(*request.route);
    return SendFailure(tx, kTaskStillRunning, entry ? entry->action : kActionInstall);
  }

  auto [response, err] = request.route->handle(request);
  if (err) log.Error(tx, kDispatchErrorCode, "Route handle error %+v", err);
  if (!response) {
    log.Error(tx, kDispatchErrorCode, "ErrorHandleRequest no valid reponse from action. Error %+v",
              err.Text());
    return SendFailure(tx, kNoResponse);
  }
  return server_->SendResponse(*response);
}

void SetupEnvironment(PluginConfig& config, const std::string& url) {
  const std::string lower = AsciiLowered(url);
  if (lower.find("integration") != std::string::npos) {
    config.Environment = "INT";
    config.IntURL = url;
  } else if (lower.find("qa") == std::string::npos) {
    config.Environment = "PROD";
    config.ProdURL = url;
  } else {
    config.Environment = "QA";
    config.QaURL = url;
  }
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
