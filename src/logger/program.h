// What the logger knows about its process: the program's name and folder (from argument 0) and
// the machine's host name.
#pragma once

#include <string>
#include <string_view>

namespace pavlet::logger {

// Argument 0 as main received it; before SetProgramPath, the first element of the process's
// own command line.
std::string ProgramPath();
// The last element of argument 0.
std::string ProgramBaseName();
// The default log file of a logger named `name`: next to the program (the folder of argument 0,
// not made absolute), named after the program, or after the program and `name` without spaces
// when `name` is another name.
std::string DefaultFileName(std::string_view name);

// The machine's host name, looked up once per process; `filler` when the lookup fails, in which
// case the next call tries again.
std::string HostName(const std::string& filler);

}  // namespace pavlet::logger
