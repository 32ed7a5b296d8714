// The pattern module: RE2 behind the C interface of pattern_abi.h. Built as its own shared
// object and loaded on first use, because RE2 brings the shared C++ run-time into the process,
// which every start of the plug-in would otherwise pay for. No exception leaves the module.
#include <re2/re2.h>

#include <memory>
#include <new>
#include <vector>

#include "protocol/pattern_abi.h"

namespace {

const RE2* Expression(const pavlet_pattern* pattern) {
  return reinterpret_cast<const RE2*>(pattern);
}

pavlet_pattern* Compile(const char* expression, size_t size) {
  try {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);  // a refused template is the router's to report
    auto compiled = std::make_unique<RE2>(re2::StringPiece(expression, size), options);
    if (!compiled->ok()) return nullptr;
    return reinterpret_cast<pavlet_pattern*>(compiled.release());
  } catch (...) {
    return nullptr;
  }
}

size_t GroupCount(const pavlet_pattern* pattern) {
  int count = Expression(pattern)->NumberOfCapturingGroups();
  return count > 0 ? static_cast<size_t>(count) : 0;
}

int Match(const pavlet_pattern* pattern, const char* text, size_t size,
          pavlet_pattern_group* groups, size_t count) {
  try {
    // Submatch 0 is the whole text; the groups follow.
    std::vector<re2::StringPiece> found(count + 1);
    const re2::StringPiece whole(text, size);
    if (!Expression(pattern)->Match(whole, 0, size, RE2::ANCHOR_BOTH, found.data(),
                                    static_cast<int>(found.size()))) {
      return 0;
    }
    for (size_t i = 0; i < count; ++i) {
      const re2::StringPiece& group = found[i + 1];
      groups[i] =
          group.data() == nullptr
              ? pavlet_pattern_group{0, 0}
              : pavlet_pattern_group{static_cast<size_t>(group.data() - text), group.size()};
    }
    return 1;
  } catch (...) {
    return -1;
  }
}

void Release(pavlet_pattern* pattern) { delete reinterpret_cast<RE2*>(pattern); }

const pavlet_pattern_api kApi = {PAVLET_PATTERN_ABI_VERSION, Compile, GroupCount, Match, Release};

}  // namespace

extern "C" __attribute__((visibility("default"))) const pavlet_pattern_api* pavlet_pattern_entry(
    void) {
  return &kApi;
}
