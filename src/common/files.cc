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
#include <optional>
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

constexpr char kAccessListName[] = "system.posix_acl_access";

// What the replacement gets: the mode, group and access list of the file it replaces, as an
// in-place save would keep them (a legacy service may read its files through its group or an
// access list), else `new_file_mode` and the process's group.
struct Kept {
  mode_t mode = 0;
  std::optional<gid_t> group;
  std::string access_list;  // the attribute's raw value; empty: none
};

// The access list of the open file `fd`, as the attribute's raw value; empty when it has none.
Result<std::string> AccessListOf(int fd, const std::string& path) {
  const std::string proc_path = Sprintf("/proc/self/fd/%d", fd);
  for (;;) {
    const ssize_t size = getxattr(proc_path.c_str(), kAccessListName, nullptr, 0);
    if (size < 0 && (errno == ENODATA || errno == ENOTSUP)) return std::string();
    if (size < 0) return Errorf("open %s: %s", path, ErrnoText(errno));
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t read = getxattr(proc_path.c_str(), kAccessListName, value.data(), value.size());
    if (read < 0 && errno == ERANGE) continue;  // the list grew meanwhile
    if (read < 0) return Errorf("open %s: %s", path, ErrnoText(errno));
    value.resize(static_cast<std::size_t>(read));
    return value;
  }
}

// What the replacement of `name` below `folder` keeps. An existing target must still pass the
// trust rule (nothing another user could write is carried over); a `new_file_mode` that grants
// others nothing (a file that holds a secret) takes their bits off the kept mode.
Result<Kept> WhatIsKept(int folder, const std::string& name, const std::string& path,
                        mode_t new_file_mode) {
  Kept kept;
  kept.mode = new_file_mode;
  Descriptor existing(openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat info{};
  if (!existing.valid() && errno != ENOENT) return Errorf("open %s: %s", path, ErrnoText(errno));
  if (existing.valid()) {
    if (fstat(existing.get(), &info) != 0) return Errorf("open %s: %s", path, ErrnoText(errno));
    if (S_ISLNK(info.st_mode)) return Errorf("open %s: replaced while it was checked", path);
    if (Error err = CheckReplaceableFile(info, path)) return err;
    if (Error err = CheckTrustedFile(existing.get(), info, path)) return err;
    auto access_list = AccessListOf(existing.get(), path);
    if (!access_list.ok()) return access_list.err();
    kept.mode = info.st_mode & 07777;
    kept.group = info.st_gid;
    kept.access_list = std::move(access_list.value());
  }
  if ((new_file_mode & 07) == 0) kept.mode &= ~mode_t{07};
  return kept;
}

// Gives the new temporary file `fd` what it keeps, in an order that never widens access while
// it happens: the access list it inherited from its folder's default list goes, the group comes
// before the mode (a change of group takes set-ID bits off), the kept list before the mode that
// sets its owner, mask and other entries.
Error GiveKept(int fd, const Kept& kept) {
  if (fremovexattr(fd, kAccessListName) != 0 && errno != ENODATA && errno != EOPNOTSUPP) {
    return Error::New(ErrnoText(errno));
  }
  struct stat info{};
  if (fstat(fd, &info) != 0) return Error::New(ErrnoText(errno));
  if (kept.group && *kept.group != info.st_gid &&
      fchown(fd, static_cast<uid_t>(-1), *kept.group) != 0) {
    return Error::New(ErrnoText(errno));
  }
  if (!kept.access_list.empty() &&
      fsetxattr(fd, kAccessListName, kept.access_list.data(), kept.access_list.size(), 0) != 0) {
    return Error::New(ErrnoText(errno));
  }
  if (fchmod(fd, kept.mode) != 0) return Error::New(ErrnoText(errno));
  return Error();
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
// target in errors. The temporary file is created 0600 and has its final mode, group and access
// list, and none inherited from the folder's default one, before it holds a byte, so a file
// tightened by an administrator cannot be read or changed through its replacement.
Error WriteAndRename(int folder, const std::string& name, const std::string& path,
                     std::string_view data, const Kept& kept) {
  const std::string temp = TempName(name);
  Descriptor fd(
      openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return Errorf("open %s: %s", path, ErrnoText(errno));
  Error err = GiveKept(fd.get(), kept);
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
  auto kept = WhatIsKept(folder, name, target.value().path, new_file_mode);
  if (!kept.ok()) return kept.err();
  if (Error err = WriteAndRename(folder, name, path, data, kept.value())) return err;
  if (Error synced = SyncFolder(folder)) return Errorf("write %s: %s", path, synced.Text());
  return Error();
}

}  // namespace pavlet
