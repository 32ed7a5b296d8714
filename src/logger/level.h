// Log levels and log destinations, with their JSON forms.
#pragma once

#include <string>

#include "common/json_fwd.h"

namespace pavlet::logger {

struct LogLevel {
  int order = 0;
  std::string name{};   // padded to six characters; what the line shows
  std::string value{};  // JSON form, a quoted text

  bool operator==(const LogLevel&) const = default;
};

const LogLevel& Off();
const LogLevel& FatalLevel();
const LogLevel& ErrorLevel();
const LogLevel& WarnLevel();
const LogLevel& InfoLevel();
const LogLevel& DebugLevel();
const LogLevel& TraceLevel();

// Reading a level from a raw JSON value never fails: anything unknown is INFO. A text is
// compared with its quotes, so blanks inside the quotes make it unknown.
LogLevel LogLevelFromJSON(const Json& raw);

struct Destination {
  int order = 0;
  std::string value{};
  bool operator==(const Destination&) const = default;
};

const Destination& FileDestination();
const Destination& DiscardDestination();

}  // namespace pavlet::logger
