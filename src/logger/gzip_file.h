// Compression of a finished log file.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/error.h"

namespace pavlet::logger {

// Compresses the rotated copy `name` in the checked folder `folder` into `name` + ".gz" and
// removes `name`. Everything happens below the folder's descriptor, never through a link: the
// copy is opened without following one and without blocking, and must be a regular file that
// may be replaced (common/trust.h). The compressed file is made anew (0600, never an existing
// file), gets the copy's permission bits without set-ID and sticky bits, and appears whole or
// not at all: it is written under a temporary name, flushed and renamed; on failure nothing of it
// is left. `shown` names the folder in errors.
Error GzipFile(int folder, const std::string& name, const std::string& shown);

}  // namespace pavlet::logger
