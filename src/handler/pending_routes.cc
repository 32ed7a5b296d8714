// Routes whose handlers are not part of this build answer with a failure notification of their
// own action, never a success.
#include "handler/notification.h"
#include "handler/route_handlers.h"

namespace pavlet {
namespace {

constexpr char kNotAvailable[] = "not available in this build";

protocol::HandlerResult NotAvailable(const HandlerParts& parts, protocol::Request& request,
                                     std::string_view action) {
  const std::string tx = request.Headers.GetKeyValue("X-Request-Id");
  auto response =
      createStatusResponse(*parts.log, tx, MakeNotification(action, kStatusFailure, kNotAvailable));
  return {response, Error::New(kNotAvailable)};
}

}  // namespace

protocol::HandlerResult moveAgent(const HandlerParts& parts, protocol::Request& r) {
  return NotAvailable(parts, r, kActionMoveAgent);
}

}  // namespace pavlet
