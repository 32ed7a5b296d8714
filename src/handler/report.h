// How route handlers answer: one status notification, and the error beside it.
#pragma once

#include <string>
#include <string_view>

#include "handler/notification.h"
#include "handler/route_handlers.h"

namespace pavlet {

// A "success" notification with no error.
protocol::HandlerResult ReportSuccess(const HandlerParts& parts, std::string_view tx,
                                      std::string_view action, std::string description,
                                      std::string legacy_reg_id = {});

// A "failure" notification whose description is also the returned error's text.
protocol::HandlerResult ReportFailure(const HandlerParts& parts, std::string_view tx,
                                      std::string_view action, std::string description);

}  // namespace pavlet
