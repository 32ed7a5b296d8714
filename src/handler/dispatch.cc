#include "handler/dispatch.h"

#include <algorithm>
#include <cctype>

#include "common/format.h"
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

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A route whose handler runs with a copy of the parts taken at registration.
std::shared_ptr<protocol::Route> BindRoute(const std::string& path, const HandlerParts& parts,
                                           protocol::HandlerResult (*handle)(const HandlerParts&,
                                                                             protocol::Request&)) {
  auto route = std::make_shared<protocol::Route>();
  route->Path = path;
  // The server owns its routes: a route holding the server back would keep both alive for good.
  HandlerParts bound = parts;
  bound.server = nullptr;
  route->Handle = [bound, handle](protocol::Request& request) { return handle(bound, request); };
  return route;
}

}  // namespace

HandlerImpl::HandlerImpl(HandlerParts parts, ServerFactory make_server, std::string task_lock_path,
                 std::function<Time()> clock)
    : parts_(std::move(parts)),
      make_server_(std::move(make_server)),
      task_lock_path_(std::move(task_lock_path)),
      clock_(std::move(clock)) {}

Error HandlerImpl::StartProcess() {
  ReceiveRequest();
  return HandleRequest();
}

void HandlerImpl::ReceiveRequest() {
  if (received_) return;
  parts_.server = make_server_();
  parts_.server->RegisterRoutes(MakeRoutes());
  received_ = parts_.server->ReceiveRequest();
}

std::vector<std::shared_ptr<protocol::Route>> HandlerImpl::MakeRoutes() const {
  const PluginPath& paths = parts_.cfg->PluginPath;
  return {
      BindRoute(paths.InstallOstrel, parts_, &InstallOstrelHandler),
      BindRoute(paths.UnInstallOstrel, parts_, &UninstallOstrelHandler),
      BindRoute(paths.RegenerateRegID, parts_, &RegenerateRegID),
      BindRoute(paths.ForceRegenerateRegID, parts_, &ForceRegenerateRegID),
      BindRoute(paths.MoveAgent, parts_, &MoveAgent),
  };
}

std::string_view HandlerImpl::RouteAction(const std::string& path) const {
  const PluginPath& paths = parts_.cfg->PluginPath;
  if (path == paths.InstallOstrel) return kActionInstall;
  if (path == paths.UnInstallOstrel) return kActionUninstall;
  if (path == paths.RegenerateRegID || path == paths.ForceRegenerateRegID) {
    return kActionRegenerate;
  }
  return kActionMoveAgent;
}

Error HandlerImpl::SendFailure(std::string_view transaction_id, const std::string& description,
                           std::string_view action) {
  auto response = CreateStatusResponse(
      *parts_.log, transaction_id, MakeNotification(action, kStatusFailure, description), clock_);
  return parts_.server->SendResponse(*response);
}

Error HandlerImpl::HandleRequest() {
  logger::Log& log = *parts_.log;
  auto& received = *received_;
  if (!received.ok()) {
    const std::string text = Sprintf(kReceiveFailed, received.err.Text());
    log.Error(kUnreadableRequestTransaction, kDispatchErrorCode, "%s", text);
    return SendFailure(kUnreadableRequestTransaction, text);
  }
  protocol::Request& request = *received.value;

  std::string tx = request.Headers.GetKeyValue("X-Request-Id");
  if (tx.empty()) {
    tx = FormatRFC3339Seconds(clock_());
    request.Headers.SetKeyValue("X-Request-Id", tx);
  }
  log.Debug(tx, "ReceiveRequest: %+v", MaskedForLog(request));

  const std::string service_url = request.Headers.GetKeyValue(kServiceURLHeader);
  if (service_url.empty()) {
    log.Error(tx, kDispatchErrorCode, kNoServiceURL);
    return SendFailure(tx, kNoServiceURL);
  }
  SetupEnvironment(*parts_.cfg, service_url);

  if (!request.Route) {
    log.Error(tx, kDispatchErrorCode, kNoRoute);
    return SendFailure(tx, kNoRoute);
  }

  // Held until the response below has been sent.
  TaskLock task_lock =
      TaskLock::Acquire(task_lock_path_, parts_.cfg->TaskLockWaitInSeconds, log, tx);
  if (task_lock.state() == TaskLock::State::kBusy) {
    log.Error(tx, kDispatchErrorCode, kTaskStillRunning);
    return SendFailure(tx, kTaskStillRunning, RouteAction(request.Route->Path));
  }

  auto [response, err] = request.Route->Handle(request);
  if (!response && !err) {
    protocol::Response empty;
    empty.Status = 204;
    empty.Headers.SetKeyValue("X-Request-Id", tx);
    empty.TransactionID = tx;
    return parts_.server->SendResponse(empty);
  }
  if (err) {
    log.Error(tx, kDispatchErrorCode, "Route handle error %+v", err);
    if (!response) {
      log.Error(tx, kDispatchErrorCode,
                "ErrorHandleRequest no valid reponse from action. Error %+v", err.Text());
      return SendFailure(tx, kNoResponse);
    }
  }
  return parts_.server->SendResponse(*response);
}

void SetupEnvironment(PluginConfig& config, const std::string& url) {
  const std::string lower = Lower(url);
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
    auto it = shown.Headers.find(key);
    if (it == shown.Headers.end()) continue;
    for (auto& value : it->second) value = kMask;
  }
  return shown;
}

}  // namespace pavlet
