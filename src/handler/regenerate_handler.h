// The regenerate and force-regenerate requests: a new registration ID for a cloned machine.
#pragma once

#include <string>
#include <string_view>

#include "common/timeutil.h"
#include "handler/route_handlers.h"

namespace pavlet {

// Reports the current registration ID's regeneration under the task's identity.
// `failure_format` holds one "%v" that takes the error of a failed step.
RouteOutcome Regenerate(const HandlerParts& parts, const Task& task,
                        std::string_view failure_format);

// The force-regenerate identity: the endpoint, "_" and the Unix seconds of `now`.
std::string ForcedIdentity(const std::string& endpoint, const Time& now);

}  // namespace pavlet
