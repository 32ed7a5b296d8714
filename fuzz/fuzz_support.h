// Shared pieces of the fuzz targets: a property check that stops the run with a message, a
// logger that writes nowhere, and a private scratch file per fuzzing process.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "logger/logger.h"

// A broken property is a crash to the fuzzer, which keeps the input that caused it.
#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

namespace pavlet::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::shared_ptr<logger::Log> QuietLog() {
  static const std::shared_ptr<logger::Log> log = [] {
    logger::Config config;
    config.name = "fuzz";
    config.service_name = "PAVLET-PLUGIN";
    config.level = logger::TraceLevel();
    config.destination = logger::DiscardDestination();
    auto made = std::make_shared<logger::Log>(config, "fuzzhost");
    made->SetupOutput();
    return made;
  }();
  return log;
}

// Makes the process's default logger (what modules reach through logger::Get()) write nowhere.
inline void QuietDefaultLog() {
  static const bool done = [] {
    logger::Config config;
    config.destination = logger::DiscardDestination();
    (void)logger::Create(config);
    return true;
  }();
  (void)done;
}

// A file path private to this process, in a folder under the temporary folder that is removed
// when the process exits.
inline std::string ScratchPath(std::string_view name) {
  struct ScratchDir {
    std::string path;
    ScratchDir() {
      const char* tmp = std::getenv("TMPDIR");
      path = std::string(tmp && *tmp ? tmp : "/tmp") + "/pavlet-fuzz-XXXXXX";
      if (mkdtemp(path.data()) == nullptr) std::abort();
    }
    ~ScratchDir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const ScratchDir dir;
  return dir.path + "/" + std::string(name);
}

inline void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Splits fuzz input into two parts at the first NUL byte (all of it is the first part without
// one), so that one input can carry a template and a path, a key and a value, and so on.
inline std::pair<std::string_view, std::string_view> SplitAtNul(std::string_view text) {
  auto at = text.find('\0');
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

}  // namespace pavlet::fuzz
