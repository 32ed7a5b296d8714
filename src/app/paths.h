// Lexical path cleaning.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pavlet {

// The folder part of `path` with the last element removed and the rest cleaned lexically:
// "a/b/c" gives "a/b", "prog" gives ".", "/prog" gives "/".
std::string DirectoryOf(std::string_view path);

// `path` cleaned lexically: repeated "/", "." elements and ".." after a name are removed, a
// trailing "/" is dropped (except for the root), and the empty path becomes ".".
std::string CleanPath(std::string_view path);

}  // namespace pavlet
