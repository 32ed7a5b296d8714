// Compression of a finished log file.
#pragma once

#include <string>

#include "common/error.h"

namespace pavlet::logger {

// Compresses `source` into `source` + ".gz" (gzip format, the source's permission bits) and
// removes `source`. The compressed file appears whole or not at all: it is written under a
// temporary name, flushed to disk and renamed; on failure nothing of it is left.
Error GzipFile(const std::string& source);

}  // namespace pavlet::logger
