// Whether a path is safe for a root process to run, load, read or replace: nobody but root and
// the plug-in's own user can have changed it, in the way sudo, cron and OpenSSH's StrictModes
// judge files.
//
// A path is trusted when the file and every folder from "/" down to it are owned by root or by
// the process's effective user; none is writable by others, except a folder with the sticky bit;
// none is writable by its group unless that group is root's. A symbolic link on the way is
// followed only when it is owned by root or the process's user, and its target is then checked
// the same way. Relative paths are taken from the working folder.
//
// Every refusal is the error "unsafe path <path>: <reason>", where <path> is the file, folder or
// link at fault and <reason> one of "owned by uid N", "writable by others", "writable by group
// N", "readable by group N", "readable by others" or "symbolic link owned by uid N". Other
// failures (a missing file, a loop of links) come back as "<what> <path>: <system reason>".
#pragma once

#include <cstddef>
#include <string>

#include "common/error.h"

namespace pavlet {

// A private file (a key) must in addition not be readable or writable by its group or others,
// whatever the group, as OpenSSH requires of a private key.
enum class FileAccess { kShared, kPrivate };

// Checks `path` and every folder and link on the way to it.
Error CheckTrustedPath(const std::string& path, FileAccess access = FileAccess::kShared);

// Checks the folder that holds `path`, then, when `path` is an existing symbolic link, the link
// and its target the same way. Returns the path whose content a replacement changes (the last
// target of the links, else `path` itself).
Result<std::string> CheckReplaceable(const std::string& path);

// Reads the whole of a regular file after checking it, from the descriptor that was checked.
// Files larger than `size_limit` bytes fail. The content is read into one buffer sized from the
// file's status (no copies left behind by a growing buffer), so that a secret can be wiped.
Result<std::string> ReadTrustedFile(const std::string& path, FileAccess access,
                                    std::size_t size_limit);

// Whether `err` is a refusal of the checks above rather than a failure to look.
bool IsUnsafePath(const Error& err);

}  // namespace pavlet
