#include "handler/handler.h"

#include "config/config.h"
#include "handler/dispatch.h"
#include "handler/task_lock.h"
#include "ostrelmanager/manager.h"
#include "protocol/http_server.h"

namespace pavlet {

std::shared_ptr<Handler> GetHandler() {
  static const std::shared_ptr<Handler> instance = [] {
    auto config = CurrentConfig();
    if (!config) config = std::make_shared<PluginConfig>();
    HandlerParts parts{nullptr, logger::Get(), config, CurrentMoveSite(), GetManager()};
    return std::make_shared<HandlerImpl>(
        std::move(parts), [] { return protocol::NewStdioServer(); }, kTaskLockPath);
  }();
  return instance;
}

}  // namespace pavlet
