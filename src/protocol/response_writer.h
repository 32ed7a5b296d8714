// Writing the plug-in response as HTTP/1.1 response text.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "protocol/protocol.h"
#include "protocol/streams.h"

namespace pavlet::protocol {

// The standard reason phrase of `status` ("OK", "No Content"); empty for a status without one.
std::string_view StatusText(int status);

// The response as it goes on the wire:
//   status line ("HTTP/1.1 204 No Content", an unknown status gets an empty reason);
//   "Content-Length" when the headers hold a decimal one, else "Connection: close" unless a
//   stored "Connection" already says close (the body then ends with the output);
//   every other header but "Transfer-Encoding" and "Trailer", names exactly as stored and sorted
//   by byte order, one line per value, line breaks in values turned into spaces and values
//   trimmed; "X-Request-Id" is always the response's TransactionID (every response of the
//   plug-in stores its own "Content-Type");
//   the empty line and the body bytes as they are.
// Headers whose names are not HTTP tokens are left out, so that no stored name can add lines of
// its own. Fails, before producing anything, for a status outside 100..999 and for a
// Content-Length that disagrees with the body.
Result<std::string> FormatResponse(const Response& response);

// Formats the response and writes it to `out`; returns the first error.
Error WriteResponse(const Response& response, ByteSink& out);

}  // namespace pavlet::protocol
