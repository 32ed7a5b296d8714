/*
 * Tests for a file known to be missing, and copies files by whole-content replacement.
 */
#include "ostrelmanager/file_utils.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/files.h"

namespace pavlet {

bool LegacyFileMissing(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

Error CopyFile(const std::string& source, const std::string& destination) {
  // A failed read returns before the destination is touched.
  auto content = ReadWholeFile(source);
  if (!content.ok()) return content.err;
  return ReplaceFileAtomically(destination, content.value, 0644);
}

}  // namespace pavlet
