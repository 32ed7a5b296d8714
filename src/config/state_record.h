// The plug-in's JSON state records in its state folder (the move record, the regeneration record,
// the last task's outcome) are read and written one way: the environment's checked reader, the
// first JSON value handed to a decoder and the read logged as a configuration file's is, the
// environment's atomic write.
#pragma once

#include <functional>
#include <string>

#include "common/error.h"
#include "common/json_fwd.h"
#include "env/env.h"

namespace pavlet {
namespace logger {
class Log;
}

// Reads the record at `path` through `env` (Env::ReadFile) and hands its first JSON value to
// `decode`. Fails when the file cannot be read, holds no JSON value, or `decode` fails. With a
// `log`, the read is logged as DecodeRecordFile logs it (the line names the path); without one, a
// failure names the path itself.
Error ReadStateRecord(Env& env, logger::Log* log, const std::string& path,
                      const std::function<Error(const Json&)>& decode);

// Replaces the record at `path` with `record` as indented JSON, atomically and durably (mode 0644
// for a new file). A failure is the coded error "ErrJSONFileCreateError".
Error WriteStateRecord(Env& env, const std::string& path, const Json& record);

}  // namespace pavlet
