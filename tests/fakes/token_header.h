// A registration token as the agent sends it: sealed with a test key and written in hex.
#pragma once

#include <string>

#include "fakes/temp_dir.h"

namespace pavlet {

// Writes the test key file (64 hex digits, mode 0600) into `dir` and returns its path.
std::string WriteTestKeyFile(const TempDir& dir);

// The header value that carries `plain`, sealed with the test key.
std::string SealedTokenHeader(const std::string& plain);

}  // namespace pavlet
