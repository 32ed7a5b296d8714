// Whether a path is safe for a root process to run, load, read or replace: nobody but root and
// the plug-in's own user can have changed it, in the way sudo, cron and OpenSSH's StrictModes
// judge files. What was checked stays open, and the caller works on that descriptor: nothing can
// be swapped in between the check and the use.
//
// A path is trusted when the file and every folder from "/" down to it are owned by root or by
// the process's effective user; none is writable by others, except a folder with the sticky bit;
// none is writable by its group unless that group is root's (judged on the group's own entry
// when an access list is set, not on the list's mask); no access list lets another user, or a
// group other than root's, write. A symbolic link on the way is followed only when it is owned by
// root or the process's user, and its target is then checked the same way. Relative paths are
// taken from the working folder.
//
// Every refusal is the error "unsafe path <path>: <reason>", where <path> is the file, folder or
// link at fault and <reason> one of "owned by uid N", "writable by others", "writable by group
// N", "writable through an access list", "readable by group N", "readable by others", "symbolic
// link owned by uid N" or "has N links". A check that cannot finish fails as well (fail closed):
// "open <path>: <system reason>" for a missing file, a loop of links or a folder that cannot be
// searched.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "common/descriptor.h"
#include "common/error.h"

namespace pavlet {

// A private file (a key) must in addition not be readable or writable by its group or others,
// whatever the group, as OpenSSH requires of a private key.
enum class FileAccess { kShared, kPrivate };

// The most the plug-in reads of a state file (an INI copy, the device list, a record).
inline constexpr std::size_t kMaxStateFileBytes = std::size_t{1} << 20;

// A folder that passed the checks, open for the calls relative to it.
struct CheckedFolder {
  Descriptor fd;
  std::string path;  // as resolved, links replaced by their targets
};

// A regular file that passed the checks, open for reading (close-on-exec, non-blocking).
struct CheckedFile {
  Descriptor fd;
  struct stat info{};
  std::string path;  // as resolved
};

// Where a replacement of a path goes: the checked folder and the name within it (the last target
// of a trusted link at the path, else the path itself).
struct CheckedTarget {
  CheckedFolder folder;
  std::string name;
  std::string path;
};

// Checks `path` and every folder and link on the way to it.
Error CheckTrustedPath(const std::string& path, FileAccess access = FileAccess::kShared);

// Opens a trusted regular file. A FIFO, socket or device is refused at once with "read <path>: not
// a regular file" (nothing blocks on it), a folder with "read <path>: is a directory".
Result<CheckedFile> OpenCheckedFile(const std::string& path,
                                    FileAccess access = FileAccess::kShared);

// Opens a trusted folder.
Result<CheckedFolder> OpenCheckedFolder(const std::string& path);

// Reads the whole of `file`, opened by OpenCheckedFile; `path` names it in errors. See below.
Result<std::string> ReadCheckedFile(const CheckedFile& file, const std::string& path,
                                    std::size_t size_limit);

// Reads the whole of a trusted regular file from the descriptor that was checked. Files larger
// than `size_limit` bytes fail with "read <path>: larger than N bytes" before a byte is read. The
// content is read into one buffer sized from the file's status (no copies left behind by a
// growing buffer), so that a secret can be wiped.
Result<std::string> ReadTrustedFile(const std::string& path, FileAccess access,
                                    std::size_t size_limit);

// A state file (INI copy, device list, record): shared access, at most kMaxStateFileBytes.
inline Result<std::string> ReadStateFile(const std::string& path) {
  return ReadTrustedFile(path, FileAccess::kShared, kMaxStateFileBytes);
}

// Checks the folder that holds `path`, then, when `path` is an existing symbolic link, the link
// and its target the same way. An existing target must be owned by root or the process's user
// and have a single link.
Result<CheckedTarget> CheckReplaceable(const std::string& path);

// The rule for an existing file about to be replaced or written: a regular file owned by root or
// the process's user, with a single link ("open <path>: is a directory" for a folder).
Error CheckReplaceableFile(const struct stat& info, const std::string& path);

// The trust rule for one file already open (an O_PATH descriptor will do), whose status is
// `info`: its owner, and no write grant to others, to a group other than root's or through its
// access list. The refusals are those of CheckTrustedPath, naming `path`.
Error CheckTrustedFile(int fd, const struct stat& info, const std::string& path);

// Opens `folder`, creating it and the folders above it that are missing, each with exactly
// `mode` whatever the file-creation mask. Every folder is made below the descriptor of the one
// checked before it and given its mode through its own descriptor, never by name; folders that
// exist are checked and left as they are.
Result<CheckedFolder> MakeCheckedFolders(const std::string& folder, mode_t mode);

// Whether `err` is a refusal of the checks above rather than a failure to look.
bool IsUnsafePath(const Error& err);

}  // namespace pavlet
