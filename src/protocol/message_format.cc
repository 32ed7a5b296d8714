#include "protocol/message_format.h"

namespace pavlet::protocol {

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
      .Field("Headers", request.headers)
      .Masked("Body", request.body ? "<stream>" : "<nil>")
      .Field("Params", request.params)
      .Field("Route", request.route)
      .Field("PathParams", request.path_params)
      .Field("TransactionID", request.transaction_id);
}

void FormatValue(std::string& out, const Response& response, FormatSpec form) {
  RecordPrinter(out, form)
      .Field("Headers", response.headers)
      .Field("Status", response.status)
      .Field("TransactionID", response.transaction_id);
}

}  // namespace pavlet::protocol
