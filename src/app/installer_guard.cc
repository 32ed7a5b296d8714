#include "app/installer_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace pavlet {
namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool IsProcessFolder(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// Reads the start of "<root>/<pid>/stat" into `buffer` and returns the command name between
// its first "(" and last ")", in lower case; empty when the process is gone or unreadable.
// The kernel caps command names at 15 bytes, so the start of the file always holds it.
std::string_view ShortCommandName(const char* root, const char* pid, char (&buffer)[512]) {
  char path[256];
  int length = std::snprintf(path, sizeof path, "%s/%s/stat", root, pid);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t n;
  do {
    n = read(fd, buffer, sizeof buffer - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return {};
  buffer[n] = '\0';
  char* open_paren = std::strchr(buffer, '(');
  char* close_paren = std::strrchr(buffer, ')');
  if (open_paren == nullptr || close_paren == nullptr || close_paren < open_paren) return {};
  std::transform(open_paren + 1, close_paren, open_paren + 1, Lower);
  return std::string_view(open_paren + 1, static_cast<std::size_t>(close_paren - open_paren - 1));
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
    std::transform(wanted.back().begin(), wanted.back().end(), wanted.back().begin(), Lower);
  }
  DIR* folder = opendir(proc_root);
  if (folder == nullptr) return false;
  bool found = false;
  char buffer[512];
  while (!found) {
    const dirent* entry = readdir(folder);
    if (entry == nullptr) break;
    if (!IsProcessFolder(entry->d_name)) continue;
    std::string_view command = ShortCommandName(proc_root, entry->d_name, buffer);
    if (command.empty()) continue;
    found = std::any_of(wanted.begin(), wanted.end(), [command](const std::string& name) {
      return command.find(name) != std::string_view::npos;
    });
  }
  closedir(folder);
  return found;
}

}  // namespace pavlet
