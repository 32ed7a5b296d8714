// Whole-file reads and crash-safe whole-file replacement.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/error.h"

namespace pavlet {

// Reads the whole file. The error names the path and the system's reason.
Result<std::string> ReadWholeFile(const std::string& path);

// Replaces the content of `path` with `data` so that no reader ever sees a partial file: the
// data goes to a temporary file in the same folder, is written completely, forced to disk and
// closed, and is then renamed over the target, whose folder is forced to disk in turn. A process
// stopped mid-write leaves the old content, and a power loss soon after the call leaves the old
// or the new content, never an empty file (an INI copy that lost its registration ID would make
// the machine register again). The temporary file is removed on every failure; a failure to
// force the folder comes back as an error although the new content is already in place, since
// it may not survive a power loss. Temporary files of the same target left by writers that were
// killed (their process is gone) are removed first. An existing file keeps its permission bits,
// its group and its own access list, as an in-place save would (a legacy service may read it
// through them); a new file gets exactly `new_file_mode`, whatever the file-creation mask, and
// the process's group; a `new_file_mode` that grants others nothing (a file that holds a secret)
// takes the other bits off an existing file's too. The temporary file is created 0600 and has
// its final mode, group and list before it holds data. The result is owned by the plug-in's
// user. All of it happens below the descriptor of the checked folder (common/trust.h:
// CheckReplaceable): an untrusted folder or link, an existing target of another user, with a
// second hard link or that the trust rule refuses (writable by others, by a group other than
// root's or through its access list), or a check that cannot finish fails, and nothing is
// written.
Error ReplaceFileAtomically(const std::string& path, std::string_view data, mode_t new_file_mode);

// The process's working folder, or the error "getwd: <reason>".
Result<std::string> CurrentWorkingFolder();

// Gives the open file `fd` exactly `mode`: an access list it inherited from its folder's default
// list is removed first (file systems without access lists have none to remove).
Error SetPlainMode(int fd, mode_t mode);

// The system's text for an errno value, in lower case ("no such file or directory").
std::string ErrnoText(int error_number);

}  // namespace pavlet
