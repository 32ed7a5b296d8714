// The system's JSON writer and the serializer of records. Records are turned into ordered JSON
// trees by their own to-JSON functions; the text form is written here so that it is exactly the
// system's: "key": value with a given indentation, "<", ">", "&", U+2028 and U+2029 as \u
// escapes, control characters other than \n, \r, \t as \u00XX, and each byte of invalid UTF-8
// as \ufffd. Encoding never fails.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "common/error.h"
#include "common/json_fwd.h"

namespace pavlet {

// The JSON text of `value`; `indent` spaces per level, 0 for the compact form. No final line end.
std::string EncodeJSON(const Json& value, int indent);

// The indented JSON text (three spaces per level) with a final line end.
std::string EncodeIndentedJSON(const Json& value);

// Writes EncodeIndentedJSON of `value`. Failures are coded errors (common/coded_error.h):
// "ErrJSONFailedToSerialize" (inner: the stream's error).
Error Serialize(std::ostream& out, const Json& value);

}  // namespace pavlet
