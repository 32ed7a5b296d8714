// Printable forms of the protocol records for log lines ("%v" and "%+v").
#pragma once

#include <string>

#include "common/format.h"
#include "protocol/protocol.h"

namespace pavlet::protocol {

// Bodies print as a marker, never their bytes.
void FormatValue(std::string& out, const Request& request, FormatSpec form);
void FormatValue(std::string& out, const Response& response, FormatSpec form);
void FormatValue(std::string& out, const Route& route, FormatSpec form);
void FormatValue(std::string& out, const Headers& headers, FormatSpec form);

}  // namespace pavlet::protocol
