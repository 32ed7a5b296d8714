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
// data goes to a temporary file in the same folder, is written completely and closed, and is
// then renamed over the target, so a process stopped mid-write leaves the old content. The data
// is not forced to disk: that costs more than a whole request on slow disks, and the files are
// small and rewritten by the next request. An existing file keeps its permission bits; a new file
// gets `new_file_mode` reduced by the process's file-creation mask. A symbolic link is followed and
// its target replaced.
Error ReplaceFileAtomically(const std::string& path, std::string_view data, mode_t new_file_mode);

// `dir` and `name` joined with a single "/" between them; `name` alone when `dir` is empty.
std::string JoinPath(const std::string& dir, const std::string& name);

// The system's text for an errno value, in lower case ("no such file or directory").
std::string ErrnoText(int error_number);

}  // namespace pavlet
