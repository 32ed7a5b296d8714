// The process-wide registry of loggers by name.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "logger/logger.h"
#include "logger/program.h"

namespace pavlet::logger {
namespace {

// `mutex` guards the map. Nothing removes an entry, so a registered name keeps its logger until
// the process ends.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Log>, std::less<>> loggers;
};

// The caller holds the registry's mutex and has already replaced an empty name. The logger gets
// its output before it enters the map, so a lookup cannot return a half-built one.
Result<std::shared_ptr<Log>> CreateLocked(Registry& registry, Config config) {
  if (auto found = registry.loggers.find(config.name); found != registry.loggers.end()) {
    return Errorf("LoggerAlreadyInitialized for name :: %s and File :: %s", config.name,
                  config.file_name);
  }
  // Must come before HostName, which falls back to the filler.
  if (config.filler.empty()) config.filler.assign(1, '-');
  auto log = std::make_shared<Log>(config, HostName(config.filler));
  log->SetupOutput();
  registry.loggers.emplace(config.name, log);
  return log;
}

Registry& CreateRegistry() {
  static Registry registry;
  // A fresh registry holds no logger of that name, so this cannot fail.
  (void)CreateLocked(registry,
                     Config{.name = "Discard-Logger", .destination = DiscardDestination()});
  return registry;
}

Registry& TheRegistry() {
  // The static makes CreateRegistry run once, even when several threads come first together.
  static Registry& registry = CreateRegistry();
  return registry;
}

std::string NameOrProgram(std::string name) { return name.empty() ? ProgramBaseName() : name; }

}  // namespace

Result<std::shared_ptr<Log>> Create(Config config) {
  config.name = NameOrProgram(std::move(config.name));
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  return CreateLocked(registry, std::move(config));
}

Result<std::shared_ptr<Log>> Update(Config config) {
  config.name = NameOrProgram(std::move(config.name));
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.loggers.find(config.name);
  if (found == registry.loggers.end()) return CreateLocked(registry, std::move(config));
  // Changes the logger itself rather than the map entry, so pointers handed out earlier see the
  // new configuration.
  found->second->Reconfigure(std::move(config));
  return found->second;
}

std::shared_ptr<Log> GetViaName(std::string_view name) {
  const std::string wanted = NameOrProgram(std::string(name));
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  if (auto found = registry.loggers.find(wanted); found != registry.loggers.end()) {
    return found->second;
  }
  // Takes the program state's mutex while the registry's is held; program.cc never locks the other
  // way round.
  if (wanted != ProgramBaseName()) {
    // A programming error. Standard output carries the protocol answer, so the message goes to
    // standard error only.
    std::fprintf(stderr, "logger with Name: %s does not exist\n", wanted.c_str());
    std::fflush(stderr);
    std::abort();
  }
  // The name was just found missing under the same lock, so creation cannot hit a duplicate and
  // the null fallback is not reached.
  return CreateLocked(registry, Config{.name = wanted}).value_or(nullptr);
}

std::shared_ptr<Log> Get() { return GetViaName(ProgramBaseName()); }

}  // namespace pavlet::logger
