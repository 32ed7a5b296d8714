#include "protocol/message_format.h"

namespace pavlet::protocol {

void FormatValue(std::string& out, const Headers& headers, FormatSpec spec) {
  pavlet::FormatValue(
      out, static_cast<const std::map<HeaderKey, std::vector<std::string>>&>(headers), spec);
}

void FormatValue(std::string& out, const Route& route, FormatSpec spec) {
  RecordPrinter(out, spec).Field("Path", route.Path);
}

void FormatValue(std::string& out, const Request& request, FormatSpec spec) {
  RecordPrinter(out, spec)
      .Field("Path", request.Path)
      .Field("Headers", request.Headers)
      .Masked("Body", request.Body ? "<stream>" : "<nil>")
      .Field("Params", request.Params)
      .Field("Route", request.Route)
      .Field("PathParams", request.PathParams)
      .Field("TransactionID", request.TransactionID);
}

void FormatValue(std::string& out, const Response& response, FormatSpec spec) {
  RecordPrinter(out, spec)
      .Field("Headers", response.Headers)
      .Field("Status", response.Status)
      .Field("TransactionID", response.TransactionID);
}

}  // namespace pavlet::protocol
