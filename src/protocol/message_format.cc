#include "protocol/message_format.h"

#include "common/strings.h"
#include "logger/logger.h"

namespace pavlet::protocol {
namespace {

// The transaction ID comes from the request: shown no longer than the log line's prefix shows it.
std::string ShownTransaction(std::string_view id) {
  return Shortened(id, logger::kMaxShownTransactionBytes);
}

Headers ShownHeaders(const Headers& headers) {
  Headers shown = headers;
  if (auto it = shown.find("X-Request-Id"); it != shown.end()) {
    for (auto& value : it->second) value = ShownTransaction(value);
  }
  return shown;
}

}  // namespace

void FormatValue(std::string& out, const Headers& headers, FormatSpec form) {
  pavlet::FormatValue(
      out, static_cast<const std::map<HeaderKey, std::vector<std::string>>&>(headers), form);
}

void FormatValue(std::string& out, const Route& route, FormatSpec form) {
  // Shown as the request log line has always shown its route: a reference to a record of the path.
  out += '&';
  RecordPrinter(out, form).Field("Path", route.path);
}

void FormatValue(std::string& out, const Request& request, FormatSpec form) {
  RecordPrinter(out, form)
      .Field("Path", request.path)
      .Field("Headers", ShownHeaders(request.headers))
      .Masked("Body", request.body ? "<stream>" : "<nil>")
      .Field("Params", request.params)
      .Field("Route", request.route)
      .Field("PathParams", request.path_params)
      .Field("TransactionID", ShownTransaction(request.transaction_id));
}

void FormatValue(std::string& out, const Response& response, FormatSpec form) {
  RecordPrinter(out, form)
      .Field("Headers", ShownHeaders(response.headers))
      .Field("Status", response.status)
      .Field("TransactionID", ShownTransaction(response.transaction_id));
}

}  // namespace pavlet::protocol
