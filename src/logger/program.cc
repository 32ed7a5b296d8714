/*
 * Remembers the process's argument 0 and host name and derives the program name and default log
 * file from them. Both values sit in one state object behind one mutex. ProgramBaseName and
 * DefaultFileName read the path through ProgramPath, which takes that mutex itself, so they must
 * not hold it when calling.
 */
#include "logger/program.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "logger/logger.h"

namespace pavlet::logger {
namespace {

struct ProgramState {
  std::mutex mutex;
  std::optional<std::string> argv0;
  std::optional<std::string> host_name;
};

// Built on first call, so it works even during static initialisation elsewhere.
ProgramState& State() {
  static ProgramState state;
  return state;
}

std::string FirstCommandLineElement() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string first;
  // The kernel separates the arguments with NUL bytes; an unreadable file gives an empty string.
  std::getline(in, first, '\0');
  return first;
}

}  // namespace

void SetProgramPath(std::string argv0) {
  std::lock_guard lock(State().mutex);
  State().argv0 = std::move(argv0);
}

std::string ProgramPath() {
  std::lock_guard lock(State().mutex);
  if (!State().argv0) State().argv0 = FirstCommandLineElement();
  return *State().argv0;
}

std::string ProgramBaseName() {
  std::string path = ProgramPath();
  return path.substr(path.rfind('/') + 1);  // npos + 1 is 0: no folder part
}

std::string DefaultFileName(std::string_view name) {
  const std::string path = ProgramPath();
  const std::string base = ProgramBaseName();
  std::string file = base;
  if (!name.empty() && name != base) {
    file += '-';
    std::remove_copy(name.begin(), name.end(), std::back_inserter(file), ' ');
  }
  file += ".log";
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return file;
  // For "/prog" the part before the slash is empty, so the root is named explicitly.
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  return (std::filesystem::path(folder) / file).lexically_normal().string();
}

std::string HostName(const std::string& filler) {
  std::lock_guard lock(State().mutex);
  if (State().host_name) return *State().host_name;
  // The spare zero byte keeps a truncated name terminated.
  char buffer[HOST_NAME_MAX + 1] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return filler;
  State().host_name = buffer;
  return *State().host_name;
}

}  // namespace pavlet::logger
