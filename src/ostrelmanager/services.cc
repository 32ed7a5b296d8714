/*
 * Runs systemctl on lists of units, repeats a failing step with growing waits, and uses both to
 * start the legacy units; it also runs the help-desk tool that registers the agent. Programs and
 * sleeping are reached through the slots passed in or held in the manager's effects.
 */
#include "ostrelmanager/services.h"

#include <limits>

#include "common/files.h"
#include "common/format.h"
#include "common/trust.h"
#include "logger/logger.h"
#include "ostrelmanager/manager_impl.h"

namespace pavlet {
namespace {

constexpr std::int64_t kFirstDelaySeconds = 2;

// Stops at the first unit that fails and returns it with its error; later units are not touched
// and earlier ones are not undone. An empty UnitFailure means that all went through, as it does
// for an empty list.
UnitFailure RunForEachUnit(const RunCommandSlot& run, const char* verb,
                           const std::vector<std::string>& units) {
  for (const auto& unit : units) {
    auto result = run("systemctl", {verb, unit}, false);
    if (!result.ok()) return {unit, result.err};
  }
  return {};
}

}  // namespace

UnitFailure StopSystemctlServices(const RunCommandSlot& run,
                                  const std::vector<std::string>& units) {
  return RunForEachUnit(run, "stop", units);
}

UnitFailure EnableSystemctlServices(const RunCommandSlot& run,
                                    const std::vector<std::string>& units) {
  return RunForEachUnit(run, "enable", units);
}

UnitFailure StartSystemctlServices(const RunCommandSlot& run,
                                   const std::vector<std::string>& units) {
  return RunForEachUnit(run, "start", units);
}

// Clamps to the nearest int64 limit, since signed overflow is undefined: 2^62 times 4 gives the
// maximum, and 2^62 times -4 the minimum.
std::int64_t SaturatingProduct(std::int64_t delay, std::int64_t factor) {
  std::int64_t product = 0;
  if (!__builtin_mul_overflow(delay, factor, &product)) return product;
  const bool negative = (delay < 0) != (factor < 0);
  return negative ? std::numeric_limits<std::int64_t>::min()
                  : std::numeric_limits<std::int64_t>::max();
}

// Runs the step at most count + 1 times. With count 2 and factor 3 it runs, waits 2 seconds, runs,
// waits 6, runs again and then gives up, reporting attempt 2.
RetryOutcome RunWithGrowingDelay(const GrowingDelayRetry& retry, const std::function<Error()>& step,
                                 const std::function<void(std::int64_t seconds)>& sleep,
                                 logger::Log& log, std::string_view tx) {
  std::int64_t delay = kFirstDelaySeconds;
  for (std::int64_t attempt = 0; attempt <= retry.count; ++attempt) {
    Error err = step();
    if (!err) return {};
    // Tested before the sleep, so no wait follows the last failure.
    if (attempt == retry.count) return {true, attempt, err};
    log.Error(tx, retry.code, retry.retry_message, delay, attempt);
    sleep(delay);
    delay = SaturatingProduct(delay, retry.factor);
  }
  return {};
}

Error OstrelManagerImpl::StartLegacyServices(const std::string& tx) {
  // The configured delay serves as the factor by which the wait grows; the first wait is
  // kFirstDelaySeconds whatever its value.
  const GrowingDelayRetry retry{
      config().LegacyServicesRegisterRetryCount, config().LegacyServicesRegisterRetryDelayInSeconds,
      "ErrFailedtoStartLegacyService",
      "Failed starting legacy services. retrying after %v seconds retrycount %v"};
  // Each unit has its own retries, and the first one that gives up ends the start.
  for (const auto& unit : kUnitsToStart) {
    // Declared outside the step so that the last attempt's unit and error are still there for the
    // message below.
    UnitFailure failure;
    auto outcome = RunWithGrowingDelay(
        retry,
        [&] {
          failure = StartSystemctlServices(effects().process.run_command, {unit});
          return failure.err;
        },
        effects().clock.sleep, log(), tx);
    if (outcome.gave_up) {
      return Errorf("failed to start service %s with err: %v", failure.unit, failure.err);
    }
  }
  return Error();
}

Error OstrelManagerImpl::InvokeQEXHelpDesk(const std::string& tx) {
  const std::string tool = JoinPath(config().OstrelInstallationDirLinux, kHelpDeskTool);
  auto run = effects().process.run_command(tool, {"/registeragent"}, false);
  if (!run.ok()) {
    log().Error(tx, "", "Failure in invoking qexhelpdesk from path : %v ", tool);
    // The step's failures name no cause; a refusal must, or nobody learns what to mend.
    if (IsUnsafePath(run.err)) log().Error(tx, "Unsafe-Path", "%v", run.err);
    return run.err;
  }
  log().Debug(tx, "Invoked qexhelpdesk from path : %v ", tool);
  return Error();
}

}  // namespace pavlet
