/*
 * Converts between counted seconds, calendar fields and text. Formatting goes through ToCivil,
 * which shifts the instant by its offset and splits it into days and a time of day; parsing goes
 * the other way and takes the offset off again. The calendar arithmetic is done here on 64-bit
 * integers, and only LocalOffset asks the C library, for the zone's offset.
 */
#include "common/timeutil.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <ctime>

#include "common/format.h"

namespace pavlet {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, so that a leap day comes last; January and February belong to
  // the year before.
  y -= m <= 2;
  // Division truncates toward zero, so 399 is taken off first to round negative years down.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day of the March-based year, from 0: 5 March gives (153 * 0 + 2) / 5 + 5 - 1 = 4.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
  // 2024-03-05 gives 5 * 146097 + 8770 - 719468 = 19787.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil: 19787 gives era 5, day 8770 of it, year 24 and day 4, thus
// 2024-03-05.
void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365; the last term keeps an era's final day,
  // 146096, in year 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// Rounds down where "/" rounds toward zero: second -1 falls on day -1, leaving 86399 or 23:59:59.
// `b` must not be 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The offset in force at that instant, so summer time counts; 0 if the C library cannot convert
// it.
std::int32_t LocalOffset(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<std::int32_t>(local.tm_gmtoff);
}

std::string FormatDateTime(const Time& t) {
  CivilTime c = ToCivil(t);
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second);
}

std::string FormatZone(std::int32_t offset) {
  if (offset == 0) return "Z";
  char sign = offset < 0 ? '-' : '+';
  // The sign is split off first, so that -16200 divides into 4 and 30 for "-04:30".
  std::int32_t magnitude = offset < 0 ? -offset : offset;
  return fmt::format("{}{:02d}:{:02d}", sign, magnitude / 3600, magnitude / 60 % 60);
}

int MonthFromName(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (kMonths[i] == name) return static_cast<int>(i) + 1;
  }
  return 0;
}

// Refuses signs and blanks as well; after a failure `value` may hold the digits read so far.
bool ParseDigits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

Time NowUTC() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  Time t;
  t.seconds = FloorDiv(nanos, 1'000'000'000);
  t.nanos = static_cast<std::int32_t>(nanos - t.seconds * 1'000'000'000);
  t.offset = 0;
  return t;
}

Time NowLocal() { return ToLocal(NowUTC()); }

Time ToLocal(Time t) {
  t.offset = LocalOffset(t.seconds);
  return t;
}

CivilTime ToCivil(const Time& t) {
  std::int64_t shifted = t.seconds + t.offset;
  std::int64_t days = FloorDiv(shifted, kSecondsPerDay);
  std::int64_t rest = shifted - days * kSecondsPerDay;
  CivilTime c{};
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  c.nanos = t.nanos;
  return c;
}

std::string FormatRFC3339Nano(const Time& t) {
  std::string out = FormatDateTime(t);
  if (t.nanos != 0) {
    // Padding to nine digits keeps leading zeros: 7 is "000000007", while 500000000 shrinks to
    // "5".
    std::string fraction = fmt::format("{:09d}", t.nanos);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += '.';
    out += fraction;
  }
  return out + FormatZone(t.offset);
}

std::string FormatRFC3339Seconds(const Time& t) { return FormatDateTime(t) + FormatZone(t.offset); }

Result<Time> ParseRFC1123Z(std::string_view text) {
  // "Mon, 02 Jan 2006 15:04:05 -0700"
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, zh = 0, zm = 0;
  // The length is tested first, since the fixed positions after it rely on it.
  bool ok = text.size() == 31 && text[3] == ',' && text[4] == ' ' && ParseDigits(text, 5, 2, day) &&
            text[7] == ' ' && text[11] == ' ' && ParseDigits(text, 12, 4, year) &&
            text[16] == ' ' && ParseDigits(text, 17, 2, hour) && text[19] == ':' &&
            ParseDigits(text, 20, 2, minute) && text[22] == ':' &&
            ParseDigits(text, 23, 2, second) && text[25] == ' ' &&
            (text[26] == '+' || text[26] == '-') && ParseDigits(text, 27, 2, zh) &&
            ParseDigits(text, 29, 2, zm);
  int month = ok ? MonthFromName(text.substr(8, 3)) : 0;
  if (!ok || month == 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    return Errorf("parsing time %q as \"Mon, 02 Jan 2006 15:04:05 -0700\": bad layout",
                  std::string(text));
  }
  std::int32_t offset = (zh * 3600 + zm * 60) * (text[26] == '-' ? -1 : 1);
  Time t;
  // The text shows local time, so the offset is subtracted: 19:30:12 +0200 is 17:30:12 UTC.
  t.seconds = DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 +
              second - offset;
  t.offset = offset;
  return t;
}

}  // namespace pavlet
