// Runs of the built plug-in take its task lock and keep the move record in the fixed folder
// /opt/Korvane/plugin/pavlet/. Tests move themselves into a mount namespace of their own with an
// empty tmpfs on /opt, which the plug-in processes they start share, so that the machine's own
// /opt is never written.
#pragma once

#include <string>

namespace pavlet {

// Enters the private namespace once per process; later calls only report the outcome. Call it
// before the test program starts threads. Returns an empty text on success, else why not.
std::string UsePrivateOpt();

// Moves this process (and the processes it starts from now on) into a further namespace with a
// fresh, empty tmpfs on /opt. Returns why that was not possible, or "" on success; /opt is never
// written unless it succeeded.
std::string EnterPrivateOpt();

}  // namespace pavlet
