// The plug-in configuration file and the move-site file, both JSON read from a file. A
// move-site record that was read is written and read back unchanged.
#include <string>

#include "config/config.h"
#include "fuzz/fuzz_support.h"

using namespace pavlet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietDefaultLog();
  const std::string path = fuzz::ScratchPath("config.json");
  fuzz::WriteFile(path, fuzz::AsText(data, size));

  ResetRecordsForTesting();
  auto config = ReadConfigFromJSON(path);
  FUZZ_CHECK(config.ok() == (config.value != nullptr));
  FUZZ_CHECK(config.ok() == (CurrentConfig() != nullptr));

  auto site = ReadMoveSiteFromJSON(path);
  FUZZ_CHECK(site.ok() == (site.value != nullptr));
  if (site.ok()) {
    const MoveSiteConfig read = *site.value;
    const std::string copy = fuzz::ScratchPath("move_site.json");
    auto record = std::make_shared<MoveSiteConfig>(read);
    FUZZ_CHECK(!UpdateMoveSiteToConfig(record, copy, read.MoveToSite, read.IsMoveSiteInitiated));
    ResetRecordsForTesting();
    auto again = ReadMoveSiteFromJSON(copy);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.value->MoveToSite == read.MoveToSite);
    FUZZ_CHECK(again.value->IsMoveSiteInitiated == read.IsMoveSiteInitiated);
  }
  return 0;
}
