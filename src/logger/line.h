// The text of one log line.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "common/timeutil.h"
#include "logger/level.h"

namespace pavlet::logger {

// What a line is made of. `code` is set for ERROR and FATAL lines and goes in front of the
// message.
struct LineFields {
  Time time{};  // shown in its own offset; the logger passes UTC
  std::string_view host{};
  std::string_view service{};
  std::string_view tx{};
  std::source_location at{};
  const LogLevel* level = nullptr;
  bool has_code = false;
  std::string_view code{};
  std::string_view message{};
};

// "2024/03/05 17:30:12.000123 host service tx folder/file.cc:42: INFO   message\n". The message
// ends with exactly one line end; one inside it is followed by a tab. A transaction ID longer
// than kMaxShownTransactionBytes is shown shortened, with its length.
std::string FormatLine(const LineFields& fields);

// A source path cut to its last folder and file name; a path with fewer than two "/" stays
// whole.
std::string_view ShortSourcePath(std::string_view path);

}  // namespace pavlet::logger
