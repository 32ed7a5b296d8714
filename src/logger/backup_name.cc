/*
 * Builds the name of a rotated log file and reads the rotation time back out of such a name. Both
 * directions split the log file's name the same way and share one fixed-width UTC stamp, so a name
 * that was built parses back to its time, cut to the millisecond. A change to the stamp's form
 * must be made on both sides.
 */
#include "logger/backup_name.h"

#include <fmt/format.h>

#include <ctime>

namespace pavlet::logger {
namespace {

constexpr std::string_view kCompressed = ".gz";
constexpr std::size_t kStampLength = 23;  // 2006-01-02T15-04-05.000

struct NameParts {
  std::string folder;  // with its trailing "/", or empty
  std::string stem;    // the base name without its extension
  std::string extension;
};

NameParts Split(const std::string& file_name) {
  const std::size_t slash = file_name.rfind('/');
  const std::size_t base_at = slash == std::string::npos ? 0 : slash + 1;
  // The extension is sought in the base name alone, so a dot in a folder name does not count.
  // "/var/log/app.log" gives "/var/log/", "app" and ".log"; ".log" gives an empty stem.
  const std::string base = file_name.substr(base_at);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string::npos) return {file_name.substr(0, base_at), base, ""};
  return {file_name.substr(0, base_at), base.substr(0, dot), base.substr(dot)};
}

// Does no bounds check: the caller must make sure that `at` + `count` lies within `text`.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

std::optional<Time> ParseStamp(std::string_view stamp) {
  // This check makes the fixed offsets below valid: 17 digits and 6 separators are 23 characters.
  if (stamp.size() != kStampLength) return std::nullopt;
  for (auto [at, separator] :
       {std::pair{4, '-'}, {7, '-'}, {10, 'T'}, {13, '-'}, {16, '-'}, {19, '.'}}) {
    if (stamp[at] != separator) return std::nullopt;
  }
  std::tm fields{};
  int millis = 0;
  if (!Digits(stamp, 0, 4, fields.tm_year) || !Digits(stamp, 5, 2, fields.tm_mon) ||
      !Digits(stamp, 8, 2, fields.tm_mday) || !Digits(stamp, 11, 2, fields.tm_hour) ||
      !Digits(stamp, 14, 2, fields.tm_min) || !Digits(stamp, 17, 2, fields.tm_sec) ||
      !Digits(stamp, 20, 3, millis)) {
    return std::nullopt;
  }
  // std::tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2. timegm reads
  // the fields as UTC, matching the stamp's zero offset.
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  return Time{.seconds = timegm(&fields), .nanos = millis * 1000000, .offset = 0};
}

}  // namespace

std::string BackupName(const std::string& file_name, const Time& at) {
  const NameParts parts = Split(file_name);
  // Dropping the caller's offset makes the stamp UTC, so names do not depend on the local zone.
  const CivilTime c = ToCivil(Time{.seconds = at.seconds, .nanos = at.nanos, .offset = 0});
  return fmt::format("{}{}-{:04d}-{:02d}-{:02d}T{:02d}-{:02d}-{:02d}.{:03d}{}", parts.folder,
                     parts.stem, c.year, c.month, c.day, c.hour, c.minute, c.second,
                     c.nanos / 1000000, parts.extension);
}

std::optional<Time> BackupTime(const std::string& file_name, std::string_view entry) {
  const NameParts parts = Split(file_name);
  if (entry.ends_with(kCompressed)) entry.remove_suffix(kCompressed.size());
  const std::string prefix = parts.stem + "-";
  if (!entry.starts_with(prefix) || !entry.ends_with(parts.extension)) return std::nullopt;
  entry.remove_prefix(prefix.size());
  // Prefix and extension can overlap in a short name: for the log "a.b.b-" the entry "a.b-" passes
  // both tests above, yet nothing is left for the extension. Removing more characters than remain
  // would be undefined.
  if (entry.size() < parts.extension.size()) return std::nullopt;
  entry.remove_suffix(parts.extension.size());
  return ParseStamp(entry);
}

}  // namespace pavlet::logger
