// The command-line application: the flags "-h/--help" and "-v/--version", the commands
// "Version" and "help", and a default action for everything else.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "common/error.h"

namespace pavlet::app {

// The default action: receives the arguments left after the application's flags.
using Execute = std::function<Error(const std::vector<std::string>& args)>;

// Where the application writes, and how the version command closes that output afterwards.
struct Console {
  std::ostream* out;
  std::function<void()> close_out;
};

// Standard output. Closing it flushes it and points it at /dev/null, so the reader sees the
// end of the output while nothing else can take its place.
Console StandardConsole();

// Builds the application from the build metadata and runs it over `command_line`. Flags are
// taken only before the first other argument ("--" also ends them). When
// that argument is "Version" the version JSON is written and the output closed; "help" or "h"
// shows help; otherwise `execute` runs with the remaining arguments. "-h/--help" and
// "-v/--version" print help or "<name> version <version>" and run nothing else. A flag that
// cannot be parsed prints "Incorrect Usage." with the error and the help text, and its error
// is returned; otherwise the error of the command or of `execute` is.
Error Create(const Execute& execute, const CommandLine& command_line,
             const Console& console = StandardConsole());

}  // namespace pavlet::app
