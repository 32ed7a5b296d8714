// The operator's configuration check ("pavlet-plugin --check [configuration file]"): reads the
// configuration file as start-up does and reports what would make tasks fail, before they do.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "logger/logger.h"

namespace pavlet::app {

// Reads the configuration file at `path` as start-up does and returns one line per finding,
// each "error: ..." or "warning: ...", in the order the settings are checked.
//
// Errors: the file unreadable or not the expected JSON (nothing else is checked then); a route
// path missing or not a template that can match; a route on the path of an earlier one; a web
// post or agent service URL that is set but not an http or https URL; a named registration token
// key file that cannot be read or does not hold 64 hexadecimal digits.
// Warnings: no key file named; the temporary location, the restore folder or the installation
// folder missing; a negative retry count; certificate checks switched off.
//
// Lines never carry the content of the key file. Nothing is written or created; reading the
// file logs to `log`.
std::vector<std::string> CheckConfigFile(logger::Log& log, const std::string& path);

// The check of the command line: its log discards everything, the lines go to `out`. Returns the
// exit status: 1 when some line is an error, else 0.
int RunConfigCheck(const std::string& path, std::ostream& out);

}  // namespace pavlet::app
