/*
 * Builds a route handler's answer as a pair: the status response for the caller and the error
 * beside it, empty on success.
 */
#include "handler/report.h"

namespace pavlet {

protocol::HandlerResult ReportSuccess(const HandlerParts& parts, std::string_view tx,
                                      std::string_view action, std::string description,
                                      std::string legacy_reg_id) {
  return {CreateStatusResponse(*parts.log, tx,
                               MakeNotification(action, kStatusSuccess, std::move(description),
                                                std::move(legacy_reg_id))),
          Error()};
}

protocol::HandlerResult ReportFailure(const HandlerParts& parts, std::string_view tx,
                                      std::string_view action, std::string description) {
  // Has to come before the return statement, which moves `description` into the notification;
  // built afterwards, the error could carry an empty text.
  Error err = Error::New(description);
  return {CreateStatusResponse(*parts.log, tx,
                               MakeNotification(action, kStatusFailure, std::move(description))),
          err};
}

}  // namespace pavlet
