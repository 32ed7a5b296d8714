#include "app/installer_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/strings.h"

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

// Whether the process runs a program: kernel threads (most of a machine's process list), and
// processes that have ended but are not yet collected, have no executable. One cheap call
// spares reading their command names. A link the plug-in may not inspect (another user's
// process, or any process without the right to trace it) counts as a program and is checked.
bool RunsAProgram(int root_fd, const char* pid) {
  char path[48];
  if (!ProcessFile(pid, "exe", path)) return true;
  char first;
  return readlinkat(root_fd, path, &first, 1) >= 0 || errno != ENOENT;
}

// Reads "<pid>/comm" under the open process folder `root_fd` into `buffer` and returns the
// short command name (the one the status file shows in parentheses), in lower case; empty when
// the process is gone or unreadable. The kernel caps command names at 15 bytes.
std::string_view ShortCommandName(int root_fd, const char* pid, char (&buffer)[64]) {
  char path[48];
  if (!ProcessFile(pid, "comm", path)) return {};
  int fd = openat(root_fd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t n;
  do {
    n = read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return {};
  std::size_t size = static_cast<std::size_t>(n);
  if (buffer[size - 1] == '\n') --size;
  std::transform(buffer, buffer + size, buffer, AsciiLower);
  return std::string_view(buffer, size);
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

// Only root and the plug-in's own user run installers that count: anyone may start a process
// with an installer's name.
bool RunByTrustedUser(int root_fd, const char* pid) {
  const std::optional<uid_t> uid = RealUser(root_fd, pid);
  return uid && (*uid == 0 || *uid == geteuid());
}

}  // namespace

const std::vector<std::string>& InstallerProcessNames() {
  static const std::vector<std::string> names{"KWELSetup", "RUVOSetup", "irsetup"};
  return names;
}

bool IsProcessRunningByName(const std::vector<std::string>& names, const char* proc_root) {
  std::vector<std::string> wanted;
  for (const auto& name : names) {
    wanted.push_back(name);
    std::transform(wanted.back().begin(), wanted.back().end(), wanted.back().begin(), AsciiLower);
  }
  DIR* folder = opendir(proc_root);
  if (folder == nullptr) return false;
  bool found = false;
  char buffer[64];
  while (!found) {
    const dirent* entry = readdir(folder);
    if (entry == nullptr) break;
    if (!IsProcessFolder(entry->d_name) || !RunsAProgram(dirfd(folder), entry->d_name)) continue;
    std::string_view command = ShortCommandName(dirfd(folder), entry->d_name, buffer);
    if (command.empty()) continue;
    found = std::any_of(wanted.begin(), wanted.end(),
                        [command](const std::string& name) {
                          return command.find(name) != std::string_view::npos;
                        }) &&
            RunByTrustedUser(dirfd(folder), entry->d_name);
  }
  closedir(folder);
  return found;
}

}  // namespace pavlet
