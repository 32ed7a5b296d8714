/*
 * Runs one systemctl verb over a list of units through a shared loop, and repeats a failing step
 * with waits that SaturatingProduct makes grow, logging and sleeping through the caller's log and
 * environment.
 */
#include "legacy/services.h"

#include <limits>

#include "common/format.h"
#include "logger/logger.h"

namespace pavlet {
namespace {

constexpr std::int64_t kFirstDelaySeconds = 2;

UnitFailure RunForEachUnit(Env& env, const char* verb, const std::vector<std::string>& units) {
  for (const auto& unit : units) {
    if (Error err = RunFailure(env.RunCommand("systemctl", {verb, unit}, false))) {
      return {unit, err};
    }
  }
  return {};
}

}  // namespace

UnitFailure StopSystemctlServices(Env& env, const std::vector<std::string>& units) {
  return RunForEachUnit(env, "stop", units);
}

UnitFailure EnableSystemctlServices(Env& env, const std::vector<std::string>& units) {
  return RunForEachUnit(env, "enable", units);
}

UnitFailure StartSystemctlServices(Env& env, const std::vector<std::string>& units) {
  return RunForEachUnit(env, "start", units);
}

std::int64_t SaturatingProduct(std::int64_t delay, std::int64_t factor) {
  std::int64_t product = 0;
  if (!__builtin_mul_overflow(delay, factor, &product)) return product;
  // An overflow means that neither operand is zero, so the two signs alone tell which limit the
  // product passed.
  const bool negative = (delay < 0) != (factor < 0);
  return negative ? std::numeric_limits<std::int64_t>::min()
                  : std::numeric_limits<std::int64_t>::max();
}

RetryOutcome RunWithGrowingDelay(const GrowingDelayRetry& retry, const std::function<Error()>& step,
                                 Env& env, logger::Log& log, std::string_view tx) {
  std::int64_t delay = kFirstDelaySeconds;
  for (std::int64_t attempt = 0; attempt <= retry.count; ++attempt) {
    Error err = step();
    if (!err) return {};
    // Checked before the log and the sleep, so the last failure is not waited on: with count 2 the
    // tries are 0, 1 and 2, and the waits follow 0 and 1.
    if (attempt == retry.count) return {true, attempt, err};
    log.Error(tx, retry.code, retry.retry_message, delay, attempt);
    env.Sleep(delay);
    delay = SaturatingProduct(delay, retry.factor);
  }
  // Reached only with a negative count, when the loop body does not run.
  return {};
}

}  // namespace pavlet
