// The machine's host name and operating system, as the legacy data centre wants them.
#pragma once

#include <string>

#include "env/env.h"

namespace pavlet {

// Reads "<root>/proc/sys/kernel/hostname", "<root>/etc/machine-id" and "<root>/etc/os-release"
// (or, without it, the older "<root>/etc/centos-release" and "<root>/etc/redhat-release"). `root`
// is "" on the real machine. Gathering changes nothing.
SystemInfo GetSystemInfo(const std::string& root = "");

// Removes every double quote, then every backslash, then the white space at both ends.
std::string SanitizeString(std::string text);

}  // namespace pavlet
