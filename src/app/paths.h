// Paths from the command line: the configuration file a request run reads, and lexical path
// cleaning.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pavlet {

// The configuration file of a request run: argument 1 (the program path is argument 0) when it
// is there and not empty, else `default_config`.
std::string ConfigFileArgument(const std::vector<std::string>& args, std::string default_config);

// The folder part of `path` with the last element removed and the rest cleaned lexically:
// "a/b/c" gives "a/b", "prog" gives ".", "/prog" gives "/".
std::string DirectoryOf(std::string_view path);

// `path` cleaned lexically: repeated "/", "." elements and ".." after a name are removed, a
// trailing "/" is dropped (except for the root), and the empty path becomes ".".
std::string CleanPath(std::string_view path);

}  // namespace pavlet
