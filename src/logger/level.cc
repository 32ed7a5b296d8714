/*
 * Holds the fixed log levels and destinations and maps a JSON value to a level. Each accessor
 * returns a reference to one function-local static, built on first use, so it also works during
 * the start-up of other static objects. A larger order means more detail, and names are padded so
 * that log columns line up.
 */
#include "logger/level.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/json.h"
#include "common/strings.h"

namespace pavlet::logger {
namespace {

// The raw JSON form of a value as it appeared in the document; text keeps its quotes.
std::string RawForm(const Json& raw) {
  try {
    // Dumping the text debug gives "debug" with its quotes, uppercased to the form stored in
    // `value`. Numbers, null and objects also dump to some text, which then matches no level.
    return AsciiUppered(Trim(raw.dump()));
  } catch (const Json::exception&) {
    return {};  // invalid UTF-8 inside a text: not a known word anyway
  }
}

}  // namespace

const LogLevel& Off() {
  static const LogLevel level{0, "OFF   ", "\"OFF\""};
  return level;
}
const LogLevel& FatalLevel() {
  static const LogLevel level{10, "FATAL ", "\"FATAL\""};
  return level;
}
const LogLevel& ErrorLevel() {
  static const LogLevel level{20, "ERROR ", "\"ERROR\""};
  return level;
}
const LogLevel& WarnLevel() {
  static const LogLevel level{30, "WARN  ", "\"WARN\""};
  return level;
}
const LogLevel& InfoLevel() {
  static const LogLevel level{40, "INFO  ", "\"INFO\""};
  return level;
}
const LogLevel& DebugLevel() {
  static const LogLevel level{50, "DEBUG ", "\"DEBUG\""};
  return level;
}
const LogLevel& TraceLevel() {
  static const LogLevel level{60, "TRACE ", "\"TRACE\""};
  return level;
}

LogLevel LogLevelFromJSON(const Json& raw) {
  const std::string form = RawForm(raw);
  for (const LogLevel* level : {&Off(), &FatalLevel(), &ErrorLevel(), &WarnLevel(), &InfoLevel(),
                                &DebugLevel(), &TraceLevel()}) {
    // The comparison includes the quotes: the text " DEBUG " dumps with its blanks inside them,
    // which Trim cannot reach, so it falls through to INFO.
    if (level->value == form) return *level;
  }
  return InfoLevel();
}

const Destination& FileDestination() {
  static const Destination destination{1, "\"FILE\""};
  return destination;
}
const Destination& DiscardDestination() {
  static const Destination destination{4, "\"DISCARD\""};
  return destination;
}

}  // namespace pavlet::logger
