// The machine itself: the environment of the running plug-in.
#pragma once

#include <cstdint>
#include <memory>

#include "env/env.h"

namespace pavlet {

// The time limit of a program when the configuration sets none: a program that hangs must not
// hold the task lock for good.
inline constexpr std::int64_t kDefaultCommandTimeoutSeconds = 30 * 60;

// Programs run with a time limit of `command_timeout_seconds` each; 0 or less means
// kDefaultCommandTimeoutSeconds.
std::unique_ptr<Env> NewRealEnv(std::int64_t command_timeout_seconds = 0);

// How the real environment sleeps a wait: `whole_slices` slices of kSleepSlice seconds, then
// `rest` seconds. Slices of about 34 years keep a count near the int64 limit from depending on
// how the library or the kernel converts it: such a wait lasts (practically) for ever, never a
// short while.
inline constexpr std::int64_t kSleepSlice = std::int64_t{1} << 30;
struct SleepPlan {
  std::int64_t whole_slices = 0;
  std::int64_t rest = 0;
  bool operator==(const SleepPlan&) const = default;
};
// Zero or a negative count sleeps nothing.
SleepPlan PlanSleep(std::int64_t seconds);

}  // namespace pavlet
