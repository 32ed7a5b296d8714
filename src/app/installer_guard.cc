#include "app/installer_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/strings.h"
#include "common/trust.h"

namespace pavlet {
namespace {

bool IsProcessFolder(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// "<pid>/<file>" in `path`, relative to the process folder; false when it does not fit.
template <std::size_t N>
bool ProcessFile(const char* pid, std::string_view file, char (&path)[N]) {
  std::size_t length = std::strlen(pid);
  if (length + 1 + file.size() + 1 > N) return false;
  std::memcpy(path, pid, length);
  path[length] = '/';
  std::memcpy(path + length + 1, file.data(), file.size());
  path[length + 1 + file.size()] = '\0';
  return true;
}

// The path of the program the process runs, as "<pid>/exe" names it; none for kernel threads
// and processes that have ended but are not yet collected (most of a machine's process list:
// one call each), and none when the link cannot be read.
std::optional<std::string> ExecutablePath(int root_fd, const char* pid, char (&buffer)[PATH_MAX]) {
  char path[48];
  if (!ProcessFile(pid, "exe", path)) return std::nullopt;
  const ssize_t length = readlinkat(root_fd, path, buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}

// Whether the file name at the end of `path` contains one of `wanted` (lower case), in any case.
bool NamedLikeOneOf(const std::string& path, const std::vector<std::string>& wanted) {
  const std::string name = AsciiLowered(std::string_view(path).substr(path.rfind('/') + 1));
  return std::any_of(wanted.begin(), wanted.end(), [&name](const std::string& installer) {
    return name.find(installer) != std::string::npos;
  });
}

// The real user of the process, from "<pid>/status"; none when the process is gone. The owner of
// the process folder is no witness: a process that makes itself non-dumpable shows as root's.
std::optional<uid_t> RealUser(int root_fd, const char* pid) {
  char path[48];
  if (!ProcessFile(pid, "status", path)) return std::nullopt;
  int fd = openat(root_fd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[4096];
  ssize_t n;
  do {
    n = read(fd, buffer, sizeof buffer - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return std::nullopt;
  buffer[n] = '\0';
  const char* line = std::strstr(buffer, "\nUid:");
  if (line == nullptr) return std::nullopt;
  char* end = nullptr;
  const unsigned long uid = std::strtoul(line + 5, &end, 10);
  if (end == line + 5) return std::nullopt;
  return static_cast<uid_t>(uid);
}

// Only root and the plug-in's own user run installers that count: a process of another user
// changes nothing the plug-in works on.
bool RunByTrustedUser(int root_fd, const char* pid) {
  const std::optional<uid_t> uid = RealUser(root_fd, pid);
  return uid && (*uid == 0 || *uid == geteuid());
}

// Whether `path` leads, through folders and links nobody else could have changed, to a file of
// root's that is the one the process runs: a copy or link of some other program placed under
// an installer's name by another user does not count, and neither does a path that names
// another file by now (a deleted or replaced executable).
bool RunsRootsFileAt(int root_fd, const char* pid, const std::string& path) {
  const Result<CheckedFile> checked = OpenCheckedFile(path);
  if (!checked.ok() || checked.value().info.st_uid != 0) return false;
  char exe[48];
  struct stat running{};
  if (!ProcessFile(pid, "exe", exe) || fstatat(root_fd, exe, &running, 0) != 0) return false;
  return running.st_dev == checked.value().info.st_dev &&
         running.st_ino == checked.value().info.st_ino;
}

}  // namespace

const std::vector<std::string>& InstallerProcessNames() {
  static const std::vector<std::string> names{"KWELSetup", "RUVOSetup", "irsetup"};
  return names;
}

bool IsProcessRunningByName(const std::vector<std::string>& names, const char* proc_root) {
  std::vector<std::string> wanted;
  for (const auto& name : names) wanted.push_back(AsciiLowered(name));
  DIR* folder = opendir(proc_root);
  if (folder == nullptr) return false;
  bool found = false;
  char buffer[PATH_MAX];
  while (!found) {
    const dirent* entry = readdir(folder);
    if (entry == nullptr) break;
    if (!IsProcessFolder(entry->d_name)) continue;
    const std::optional<std::string> program = ExecutablePath(dirfd(folder), entry->d_name, buffer);
    found = program && NamedLikeOneOf(*program, wanted) &&
            RunByTrustedUser(dirfd(folder), entry->d_name) &&
            RunsRootsFileAt(dirfd(folder), entry->d_name, *program);
  }
  closedir(folder);
  return found;
}

}  // namespace pavlet
