// Points in time with a presentation offset, and the text forms the system writes. Hand-written
// because the zero time (year 1) lies outside what std::chrono's nanosecond clock can hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace pavlet {

struct Time {
  // Seconds of 0001-01-01T00:00:00Z since the Unix epoch: the zero time.
  static constexpr std::int64_t kZeroSeconds = -62135596800;

  std::int64_t seconds = kZeroSeconds;  // since 1970-01-01T00:00:00Z
  std::int32_t nanos = 0;               // 0 to 999,999,999
  std::int32_t offset = 0;              // seconds east of UTC, for presentation only

  bool IsZero() const { return seconds == kZeroSeconds && nanos == 0; }
  bool operator==(const Time&) const = default;
};

// Calendar fields of a Time in its own offset.
struct CivilTime {
  std::int64_t year;
  int month, day, hour, minute, second;
  std::int32_t nanos;
};

Time NowUTC();
// The current time with the local zone's offset (TZ applies).
Time NowLocal();
// The same instant shown with the local zone's offset.
Time ToLocal(Time t);
CivilTime ToCivil(const Time& t);

// RFC 3339 with the fraction of a second only when it is not zero (trailing zeros dropped)
// and "Z" for offset 0: "2024-03-05T17:30:12.5+01:00".
std::string FormatRFC3339Nano(const Time& t);
// RFC 3339 to the second: "2024-03-05T17:30:12Z".
std::string FormatRFC3339Seconds(const Time& t);
// "Mon, 02 Jan 2006 15:04:05 -0700".
Result<Time> ParseRFC1123Z(std::string_view text);

}  // namespace pavlet
