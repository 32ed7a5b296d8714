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

// Writes values as indented JSON text (three spaces per level) with a final line end.
// Failures are coded errors (see exception.h):
//   "ErrJSONFailedToSerialize"  writing the text failed (inner: the stream's error)
//   "JSONEmptyFilePath"         WriteFile got an empty path
//   "ErrJSONFileCreateError"    WriteFile could not create or replace the file (inner: why)
//   "ErrFlushData"              WriteByteStream could not collect the bytes
class SerializerJSON {
 public:
  virtual ~SerializerJSON() = default;
  virtual Error Write(std::ostream& out, const Json& value) const = 0;
  virtual Result<std::string> WriteByteStream(const Json& value) const = 0;
  // Replaces the file atomically (common/files.h); a new file gets 0644 whatever the mask, an
  // existing one keeps its mode. When the text cannot be made the old content stays.
  virtual Error WriteFile(const std::string& path, const Json& value) const = 0;
};

// The one stateless serializer; share it freely.
const SerializerJSON& GetSerializerJSON();

// The indented text with its final line end, as the serializer writes it.
Error Serialize(std::ostream& out, const Json& value);

}  // namespace pavlet
