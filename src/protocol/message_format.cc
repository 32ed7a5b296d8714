#include "protocol/message_format.h"

namespace pavlet::protocol {

void FormatValue(std::string& out, const Headers& headers, FormatSpec form) {
  pavlet::FormatValue(
      out, static_cast<const std::map<HeaderKey, std::vector<std::string>>&>(headers), form);
}

void FormatValue(std::string& out, const Route& route, FormatSpec form) {
  RecordPrinter(out, form).Field("Path", route.Path);
}

void FormatValue(std::string& out, const Request& request, FormatSpec form) {
  RecordPrinter(out, form)
      .Field("Path", request.Path)
      .Field("Headers", request.Headers)
      .Masked("Body", request.Body ? "<stream>" : "<nil>")
      .Field("Params", request.Params)
      .Field("Route", request.Route)
      .Field("PathParams", request.PathParams)
      .Field("TransactionID", request.TransactionID);
}

void FormatValue(std::string& out, const Response& response, FormatSpec form) {
  RecordPrinter(out, form)
      .Field("Headers", response.Headers)
      .Field("Status", response.Status)
      .Field("TransactionID", response.TransactionID);
}

}  // namespace pavlet::protocol
