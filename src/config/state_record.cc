/*
 * Reads and writes state records through the given Env; a read with a log goes through the
 * configuration's record decoder, and one without is parsed and decoded here.
 */
#include "config/state_record.h"

#include "common/coded_error.h"
#include "common/format.h"
#include "common/json.h"
#include "common/json_decode.h"
#include "config/config.h"

namespace pavlet {

Error ReadStateRecord(Env& env, logger::Log* log, const std::string& path,
                      const std::function<Error(const Json&)>& decode) {
  const Result<std::string> content = env.ReadFile(path);
  // The result goes over unchecked, because DecodeRecordFile also logs and returns a failed read.
  if (log) return DecodeRecordFile(*log, path, content, decode);
  if (!content.ok()) return content.err();  // a read failure names the path already
  auto json = ParseFirstJSONValue(content.value());
  // decode runs only on a parsed value.
  Error err = json.ok() ? decode(json.value()) : json.err();
  if (err) return Errorf("%s: %v", path, err);
  return Error();
}

Error WriteStateRecord(Env& env, const std::string& path, const Json& record) {
  if (Error err = env.WriteFile(path, EncodeIndentedJSON(record), 0644)) {
    return NewCodedError("ErrJSONFileCreateError", err);
  }
  return Error();
}

}  // namespace pavlet
