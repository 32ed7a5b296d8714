#include "common/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "common/descriptor.h"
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

// Removes the temporary files that earlier writers of `name` left behind in `folder` when they
// were killed between creating and renaming them: those whose process no longer runs.
void RemoveStaleTemps(int folder, const std::string& name) {
  const std::string prefix = name + ".tmp-";
  Descriptor listing(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* dir = listing.valid() ? fdopendir(listing.get()) : nullptr;
  if (dir == nullptr) return;
  listing.Release();  // the listing owns it now
  while (const dirent* entry = readdir(dir)) {
    std::string_view entry_name = entry->d_name;
    if (!entry_name.starts_with(prefix)) continue;
    const long long pid = std::strtoll(entry->d_name + prefix.size(), nullptr, 10);
    if (pid <= 0 || pid == getpid()) continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      unlinkat(folder, entry->d_name, 0);
    }
  }
  closedir(dir);
}

// Forces the folder entry of a renamed file to disk. File systems that cannot sync a folder
// say so with EINVAL; there is nothing more to do on them.
Error SyncFolder(int folder) {
  Descriptor fd(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return Errorf("sync folder: %s", ErrnoText(errno));
  if (fsync(fd.get()) != 0 && errno != EINVAL) return Errorf("sync folder: %s", ErrnoText(errno));
  return Error();
}

// The mode the replacement gets: the one of the file it replaces, else `new_file_mode`; a file
// written for its owner alone stays so whatever mode it had before.
mode_t FinalMode(int folder, const std::string& name, mode_t new_file_mode) {
  struct stat existing{};
  mode_t mode = new_file_mode;
  if (fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    mode = existing.st_mode & 07777;
  }
  if ((new_file_mode & 077) == 0) mode &= ~mode_t{077};
  return mode;
}

}  // namespace

Error SetPlainMode(int fd, mode_t mode) {
  if (fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA && errno != EOPNOTSUPP) {
    return Error::New(ErrnoText(errno));
  }
  if (fchmod(fd, mode) != 0) return Error::New(ErrnoText(errno));
  return Error();
}

namespace {

// Writes `data` to a new temporary file in `folder` and renames it over `name`; `path` names the
// target in errors. The temporary file is created 0600 and has its final mode, and no access
// list inherited from the folder's default one, before it holds a byte, so a file tightened by an
// administrator cannot be read or changed through its replacement.
Error WriteAndRename(int folder, const std::string& name, const std::string& path,
                     std::string_view data, mode_t mode) {
  const std::string temp = TempName(name);
  Descriptor fd(
      openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return Errorf("open %s: %s", path, ErrnoText(errno));
  Error err = SetPlainMode(fd.get(), mode);
  if (!err) err = WriteAll(fd.get(), data);
  if (!err && fdatasync(fd.get()) != 0) err = Error::New(ErrnoText(errno));
  if (close(fd.Release()) != 0 && !err) err = Error::New(ErrnoText(errno));
  if (!err && renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
    err = Error::New(ErrnoText(errno));
  }
  if (err) {
    unlinkat(folder, temp.c_str(), 0);
    return Errorf("write %s: %s", path, err.Text());
  }
  return Error();
}

}  // namespace

Result<std::string> CurrentWorkingFolder() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return Errorf("getwd: %s", ErrnoText(errno));
  return buffer;
}

std::string ErrnoText(int error_number) {
  std::string text = std::strerror(error_number);
  if (!text.empty()) text[0] = AsciiLower(text[0]);
  return text;
}

Result<std::string> ReadWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Errorf("open %s: %s", path, ErrnoText(errno));
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      close(fd);
      return Errorf("read %s: %s", path, ErrnoText(saved));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return content;
}

Error ReplaceFileAtomically(const std::string& path, std::string_view data, mode_t new_file_mode) {
  auto target = CheckReplaceable(path);
  if (!target.ok()) return target.err();
  const int folder = target.value().folder.fd.get();
  const std::string& name = target.value().name;
  RemoveStaleTemps(folder, name);
  const mode_t mode = FinalMode(folder, name, new_file_mode);
  if (Error err = WriteAndRename(folder, name, path, data, mode)) return err;
  if (Error synced = SyncFolder(folder)) return Errorf("write %s: %s", path, synced.Text());
  return Error();
}

}  // namespace pavlet
