// The move request's task input: the request body is base64 text of a JSON object that names
// the target site.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "protocol/protocol.h"

namespace pavlet::logger {
class Log;
}  // namespace pavlet::logger

namespace pavlet {

struct TaskInput {
  std::string DestSiteId;  // "dest_site_id"
};

// Decodes `text` as standard base64 (with "=" fill; line breaks skipped) and reads the first
// JSON value of the result as the task input. "dest_site_id" matches without regard to letter
// case and must be a JSON string; other keys are ignored, a missing one is the empty site.
Result<TaskInput> DecodeFromBase64(std::string_view text);

// The target site of the request's task input; empty, with the reason logged, when there is no
// body or it cannot be read or decoded (an empty body logs nothing).
std::string GetSiteFromTaskInput(logger::Log& log, const std::string& tx,
                                 protocol::Request& request);

}  // namespace pavlet
