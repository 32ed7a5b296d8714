/*
 * Loads the pattern module and wraps its C functions in Pattern. Compile takes the function table
 * from LoadPatterns and has the module compile the expression; Match later calls through the same
 * table. Copies of a Pattern share one compiled expression, which the module's own release frees
 * with the last copy.
 */
#include "protocol/pattern.h"

#include "common/format.h"
#include "common/module.h"

namespace pavlet::protocol {

Result<const pavlet_pattern_api*> LoadPatternsFrom(const std::string& path) {
  Result<void*> entry = LoadModuleEntry(path, "pattern", PAVLET_PATTERN_ENTRY);
  if (!entry.ok()) return entry.err();
  const pavlet_pattern_api* api = reinterpret_cast<pavlet_pattern_entry_fn>(entry.value())();
  // The version is checked before any function pointer is used; a null table is reported as
  // version 0.
  if (api == nullptr || api->abi_version != PAVLET_PATTERN_ABI_VERSION) {
    return Errorf("pattern module %s has interface version %d, expected %d", path,
                  api ? api->abi_version : 0, PAVLET_PATTERN_ABI_VERSION);
  }
  return api;
}

Result<const pavlet_pattern_api*> LoadPatterns() {
  static const Result<const pavlet_pattern_api*> loaded =
      LoadPatternsFrom(ProgramFolder() + "/" + kPatternModuleName);
  return loaded;
}

Pattern::Pattern(const pavlet_pattern_api* api, pavlet_pattern* compiled)
    : api_(api), compiled_(compiled, api->release), group_count_(api->group_count(compiled)) {}

std::optional<Pattern> Pattern::Compile(std::string_view expression) {
  Result<const pavlet_pattern_api*> api = LoadPatterns();
  if (!api.ok()) return std::nullopt;
  pavlet_pattern* compiled = api.value()->compile(expression.data(), expression.size());
  if (compiled == nullptr) return std::nullopt;
  return Pattern(api.value(), compiled);
}

std::optional<std::vector<std::string_view>> Pattern::Match(std::string_view text) const {
  std::vector<pavlet_pattern_group> groups(group_count_);
  // Both 0 (no match) and -1 (match could not run) give none.
  if (api_->match(compiled_.get(), text.data(), text.size(), groups.data(), groups.size()) != 1) {
    return std::nullopt;
  }
  std::vector<std::string_view> found;
  found.reserve(groups.size());
  for (const pavlet_pattern_group& group : groups) {
    // The views point into the caller's text, which must outlive them.
    found.push_back(text.substr(group.offset, group.size));
  }
  return found;
}

}  // namespace pavlet::protocol
