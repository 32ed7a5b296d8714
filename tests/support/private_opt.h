// A private /opt for tests of the built plug-in, whose move record lives at a fixed path there.
#pragma once

#include <string>

namespace pavlet {

// Moves this process (and the processes it starts from now on) into a mount namespace of its
// own, with mount events kept from the machine, and mounts an empty tmpfs on /opt. Returns why
// that was not possible, or "" on success; /opt is never written unless it succeeded.
std::string EnterPrivateOpt();

}  // namespace pavlet
