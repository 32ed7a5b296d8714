// Control of the legacy agent's two systemd units and the growing-delay retry that the unit
// start and the help-desk tool call share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "env/env.h"

namespace pavlet::logger {
class Log;
}  // namespace pavlet::logger

namespace pavlet {

// The units are fixed; the enable list names them without the ".service" suffix.
inline const std::vector<std::string> kUnitsToStop = {"OstrelRUVOCTL.service",
                                                      "OstrelScheduler.service"};
inline const std::vector<std::string> kUnitsToEnable = {"OstrelRUVOCTL", "OstrelScheduler"};
inline const std::vector<std::string> kUnitsToStart = {"OstrelRUVOCTL.service",
                                                       "OstrelScheduler.service"};

// The unit that failed (empty when all succeeded) and the runner's error.
struct UnitFailure {
  std::string unit;
  Error err;
};

// Each runs "systemctl <verb> <unit>" for the units in order and stops at the first failure;
// the units behind it are not touched.
UnitFailure StopSystemctlServices(Env& env, const std::vector<std::string>& units);
UnitFailure EnableSystemctlServices(Env& env, const std::vector<std::string>& units);
UnitFailure StartSystemctlServices(Env& env, const std::vector<std::string>& units);

// One use of the growing-delay retry: the step is tried at most count + 1 times; after a failure
// that is not the last, the retry message (values: the delay, then the attempt number) is logged
// under `code` and the delay is slept before the next try. The first delay is 2 seconds and each
// wait multiplies it by `factor`, saturating instead of overflowing. A negative count never tries
// the step and succeeds.
struct GrowingDelayRetry {
  std::int64_t count = 0;
  std::int64_t factor = 0;
  std::string_view code;
  std::string_view retry_message;
};

// How a retry ended: `gave_up` with the last attempt number and the step's last error.
struct RetryOutcome {
  bool gave_up = false;
  std::int64_t attempt = 0;
  Error last;
};

RetryOutcome RunWithGrowingDelay(const GrowingDelayRetry& retry, const std::function<Error()>& step,
                                 Env& env, logger::Log& log, std::string_view tx);

// `delay` times `factor`, held at the int64 limits instead of wrapping.
std::int64_t SaturatingProduct(std::int64_t delay, std::int64_t factor);

}  // namespace pavlet
