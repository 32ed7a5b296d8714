// The plug-in configuration file and the move-site file, both JSON read from a file. A
// move-site record that was read is written and read back unchanged.
#include <string>

#include "config/config.h"
#include "fuzz/fuzz_support.h"
#include "logger/logger.h"

using namespace pavlet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietDefaultLog();
  const std::string path = fuzz::ScratchPath("config.json");
  fuzz::WriteFile(path, fuzz::AsText(data, size));

  logger::Log& log = *logger::Get();
  auto config = ReadConfigFromJSON(log, path);
  const bool config_ok = config.ok();
  FUZZ_CHECK(config_ok == (config.value() != nullptr));

  auto site = ReadMoveSiteFromJSON(log, path);
  const bool site_ok = site.ok();
  FUZZ_CHECK(site_ok == (site.value() != nullptr));
  if (site.ok()) {
    const MoveSiteConfig read = *site.value();
    const std::string copy = fuzz::ScratchPath("move_site.json");
    auto record = std::make_shared<MoveSiteConfig>(read);
    FUZZ_CHECK(!UpdateMoveSiteToConfig(record, copy, read.MoveToSite, read.IsMoveSiteInitiated));
    auto again = ReadMoveSiteFromJSON(log, copy);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.value()->MoveToSite == read.MoveToSite);
    FUZZ_CHECK(again.value()->IsMoveSiteInitiated == read.IsMoveSiteInitiated);
  }
  return 0;
}
