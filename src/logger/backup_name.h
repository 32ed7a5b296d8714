// Names of rotated log files: "<name without extension>-<UTC time stamp><extension>" beside the
// log file, the time stamp in the form "2006-01-02T15-04-05.000"; ".gz" once compressed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/timeutil.h"

namespace pavlet::logger {

// The path of the copy of `file_name` rotated at `at` (shown in UTC, to the millisecond).
std::string BackupName(const std::string& file_name, const Time& at);

// The rotation time of `entry`, a bare name inside the log file's folder, when it names a rotated
// copy of `file_name`, compressed or not; nothing otherwise.
std::optional<Time> BackupTime(const std::string& file_name, std::string_view entry);

}  // namespace pavlet::logger
