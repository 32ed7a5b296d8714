// The plug-in configuration file, the move-site file and the regeneration record, all JSON read
// from a file. A move-site or regeneration record that was read is written and read back
// unchanged.
#include <string>

#include "config/config.h"
#include "env/real_env.h"
#include "fuzz/fuzz_support.h"
#include "handler/route_handlers.h"
#include "legacy/move_record.h"
#include "legacy/regenerate_record.h"
#include "logger/logger.h"

using namespace pavlet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietDefaultLog();
  const std::string path = fuzz::ScratchPath("config.json");
  fuzz::WriteFile(path, fuzz::AsText(data, size));

  logger::Log& log = *logger::Get();
  auto config = ReadConfigFromJSON(log, path, kRouteKeys);
  if (config.ok()) FUZZ_CHECK(config.value() != nullptr);

  auto env = NewRealEnv();
  auto site = ReadMoveSite(*env, log, path);
  if (site.ok()) {
    FUZZ_CHECK(site.value() != nullptr);
    const MoveSiteConfig read = *site.value();
    const std::string copy = fuzz::ScratchPath("move_site.json");
    FUZZ_CHECK(!WriteMoveSite(*env, copy, read));
    auto again = ReadMoveSite(*env, log, copy);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.value()->MoveToSite == read.MoveToSite);
    FUZZ_CHECK(again.value()->IsMoveSiteInitiated == read.IsMoveSiteInitiated);
  }

  auto regeneration = ReadRegeneration(*env, path);
  if (regeneration.ok()) {
    const std::string copy = fuzz::ScratchPath("regenerate.json");
    FUZZ_CHECK(!WriteRegeneration(*env, copy, regeneration.value()));
    auto again = ReadRegeneration(*env, copy);
    FUZZ_CHECK(again.ok() && again.value() == regeneration.value());
  }
  return 0;
}
