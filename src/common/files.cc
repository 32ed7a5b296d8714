#include "common/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "common/format.h"
#include "common/strings.h"
#include "common/trust.h"

namespace pavlet {
namespace {

std::string TempName(const std::string& target) {
  static std::mt19937_64 random{std::random_device{}()};
  return Sprintf("%s.tmp-%d-%d", target, static_cast<long long>(getpid()),
                 static_cast<unsigned long long>(random() % 1000000000ULL));
}

Error WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::New(ErrnoText(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Error();
}

// The folder that holds `path`.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Removes the temporary files that earlier writers of `target` left behind when they were
// killed between creating and renaming them: those whose process no longer runs.
void RemoveStaleTemps(const std::string& target) {
  const auto slash = target.rfind('/');
  const std::string prefix =
      (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp-";
  DIR* dir = opendir(FolderOf(target).c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    const long long pid = std::strtoll(entry->d_name + prefix.size(), nullptr, 10);
    if (pid <= 0 || pid == getpid()) continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
  }
  closedir(dir);
}

// Forces the folder entry of a renamed file to disk. File systems that cannot sync a folder
// say so with EINVAL; there is nothing more to do on them.
Error SyncFolderOf(const std::string& target) {
  int fd = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Errorf("sync folder: %s", ErrnoText(errno));
  Error err;
  if (fsync(fd) != 0 && errno != EINVAL) err = Errorf("sync folder: %s", ErrnoText(errno));
  close(fd);
  return err;
}

}  // namespace

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  std::string joined = dir;
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  std::string_view rest = name;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (joined != "/") joined += '/';
  joined += rest;
  return joined;
}

Result<std::string> CurrentWorkingFolder() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return {{}, Errorf("getwd: %s", ErrnoText(errno))};
  return {buffer, Error()};
}

std::string ErrnoText(int error_number) {
  std::string text = std::strerror(error_number);
  if (!text.empty()) text[0] = AsciiLower(text[0]);
  return text;
}

Error MakeFolders(const std::string& folder, mode_t mode) {
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return Error();
    return Errorf("mkdir %s: not a directory", folder);
  }
  const std::size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash != 0) {
    if (Error err = MakeFolders(folder.substr(0, slash), mode)) return err;
  }
  if (mkdir(folder.c_str(), mode) != 0) {
    if (errno == EEXIST) return Error();  // made by another process meanwhile
    return Errorf("mkdir %s: %s", folder, ErrnoText(errno));
  }
  // The mode is set again because mkdir takes the file-creation mask off it.
  if (chmod(folder.c_str(), mode) != 0) return Errorf("chmod %s: %s", folder, ErrnoText(errno));
  return Error();
}

Result<std::string> ReadWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {{}, Errorf("open %s: %s", path, ErrnoText(errno))};
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      close(fd);
      return {{}, Errorf("read %s: %s", path, ErrnoText(saved))};
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return {std::move(content), Error()};
}

Error ReplaceFileAtomically(const std::string& path, std::string_view data, mode_t new_file_mode) {
  // A path that cannot be walked (a missing folder, a link to nowhere) has passed every check
  // up to where it fails; writing to it fails as it always did, or replaces a trusted link.
  auto checked = CheckReplaceable(path);
  if (IsUnsafePath(checked.err())) return checked.err();
  const std::string target = checked.ok() ? checked.value() : path;
  struct stat existing {};
  const bool exists = stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return Errorf("open %s: is a directory", path);

  RemoveStaleTemps(target);
  const std::string temp = TempName(target);
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
  if (fd < 0) return Errorf("open %s: %s", path, ErrnoText(errno));
  Error err = WriteAll(fd, data);
  if (!err && fchmod(fd, exists ? existing.st_mode & 07777 : new_file_mode) != 0) {
    err = Error::New(ErrnoText(errno));
  }
  if (!err && exists) {
    // Keep the owner where we may; failing that is not a reason to lose the write.
    if (!err && fchown(fd, existing.st_uid, existing.st_gid) != 0) errno = 0;
  }
  if (!err && fdatasync(fd) != 0) err = Error::New(ErrnoText(errno));
  if (close(fd) != 0 && !err) err = Error::New(ErrnoText(errno));
  if (!err && rename(temp.c_str(), target.c_str()) != 0) err = Error::New(ErrnoText(errno));
  if (err) {
    unlink(temp.c_str());
    return Errorf("write %s: %s", path, err.Text());
  }
  if (Error synced = SyncFolderOf(target)) return Errorf("write %s: %s", path, synced.Text());
  return Error();
}

}  // namespace pavlet
