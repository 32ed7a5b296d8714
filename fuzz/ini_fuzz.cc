// The legacy INI reader and writer. The input is an INI text, optionally followed by a NUL byte
// and "section NUL key NUL value" to set. Whatever was read, written and read again keeps its
// values, writing is stable, and no value that is set holds a control character.
#include <string>

#include "common/strings.h"
#include "fuzz/fuzz_support.h"
#include "legacy/ini.h"

using namespace pavlet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [text, rest] = fuzz::SplitAtNul(fuzz::AsText(data, size));
  auto [section, rest2] = fuzz::SplitAtNul(rest);
  auto [key, value] = fuzz::SplitAtNul(rest2);

  IniFile ini = IniFile::Parse(text);
  const std::string written = ini.Serialize();
  IniFile reread = IniFile::Parse(written);
  FUZZ_CHECK(reread.Serialize() == written);

  // Every value the text defines reads the same after the round trip.
  auto before = ini.Get(section, key);
  auto after = reread.Get(section, key);
  FUZZ_CHECK(before.ok() == after.ok());
  if (before.ok()) FUZZ_CHECK(before.value() == after.value());

  if (!ini.Set(section, key, value)) {
    FUZZ_CHECK(!HasAsciiControl(value));
    auto set = IniFile::Parse(ini.Serialize()).Get(section, key);
    FUZZ_CHECK(set.ok());
    const auto first = value.find_first_not_of(" \t\r");
    const std::string_view trimmed =
        first == std::string_view::npos
            ? std::string_view()
            : value.substr(first, value.find_last_not_of(" \t\r") - first + 1);
    FUZZ_CHECK(set.value() == trimmed);
  } else {
    FUZZ_CHECK(ini.Serialize() == written);
  }
  return 0;
}
