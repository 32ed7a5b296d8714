// The manager's small file utilities.
#pragma once

#include <string>

#include "common/error.h"

namespace pavlet {

// True only when querying the path's status fails with "not found"; any other failure counts
// as present.
bool legacyFileMissing(const std::string& path);

// Reads the whole source and writes it over the destination (created with 0644 when missing),
// replacing it atomically. The first failure is returned.
Error copyFile(const std::string& source, const std::string& destination);

// "dir" + "/" + "name", with a single "/" between them.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace pavlet
