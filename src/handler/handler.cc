#include "handler/handler.h"

namespace pavlet {
namespace {

// Placeholder until dispatch lands.
class PendingHandler final : public Handler {
 public:
  Error StartProcess() override { return Error::New("request dispatch is not built yet"); }
};

}  // namespace

std::shared_ptr<Handler> GetHandler() {
  static auto handler = std::make_shared<PendingHandler>();
  return handler;
}

}  // namespace pavlet
