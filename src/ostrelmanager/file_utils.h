// The manager's small file utilities.
#pragma once

#include <string>

#include "common/error.h"
#include "common/files.h"

namespace pavlet {

// True only when querying the path's status fails with "not found"; any other failure counts
// as present.
bool LegacyFileMissing(const std::string& path);

// Reads the whole source and writes it over the destination (created with 0644 when missing),
// replacing it atomically. The first failure is returned.
Error CopyFile(const std::string& source, const std::string& destination);

}  // namespace pavlet
