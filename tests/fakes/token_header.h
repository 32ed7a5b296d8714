// A registration token as the agent sends it: sealed with a test key and written in hex.
#pragma once

#include <string>

#include "fakes/fake_env.h"
#include "fakes/temp_dir.h"

namespace pavlet {

// Writes the test key file (64 hex digits, mode 0600) into `dir` and returns its path.
std::string WriteTestKeyFile(const TempDir& dir);

// Puts the test key file into the in-memory environment at `path` (mode 0600); returns `path`.
std::string PutTestKeyFile(FakeEnv& env, const std::string& path);

// The header value that carries `plain`, sealed with the test key.
std::string SealedTokenHeader(const std::string& plain);

}  // namespace pavlet
