// End-to-end runs of the plug-in take its task lock in /opt/Korvane/plugin/pavlet/. The test
// program moves itself into a mount namespace of its own with an empty tmpfs on /opt, which the
// plug-in processes it starts share, so that the machine's own /opt is never written.
#pragma once

#include <string>

namespace pavlet {

// Enters the private namespace once per process; later calls only report the outcome. Call it
// before the test program starts threads. Returns an empty text on success, else why not.
std::string UsePrivateOpt();

}  // namespace pavlet
