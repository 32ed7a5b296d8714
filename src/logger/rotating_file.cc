#include "logger/rotating_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <vector>

#include "common/descriptor.h"
#include "common/files.h"
#include "common/format.h"
#include "common/trust.h"
#include "logger/backup_name.h"
#include "logger/gzip_file.h"

namespace pavlet::logger {
namespace {

constexpr std::int64_t kMegabyte = 1024 * 1024;
constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kNewFolderMode = 0744;
constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

std::string FolderOf(const std::string& file_name) {
  const std::size_t slash = file_name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file_name.substr(0, slash);
}

std::string BaseName(const std::string& file_name) {
  const std::size_t slash = file_name.rfind('/');
  return slash == std::string::npos ? file_name : file_name.substr(slash + 1);
}

// The log's folder, made when missing, below checked folders only.
Result<CheckedFolder> LogFolder(const std::string& file_name) {
  return MakeCheckedFolders(FolderOf(file_name), kNewFolderMode);
}

// Opens the log below its checked folder, never through a link; what is opened must be a regular
// file that may be replaced (common/trust.h).
Result<int> OpenLog(int folder, const std::string& file_name, int flags) {
  Descriptor fd(openat(folder, BaseName(file_name).c_str(),
                       O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags,
                       kNewFileMode));
  struct stat info{};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
    return Errorf("open %s: %s", file_name, ErrnoText(errno));
  }
  if (!S_ISREG(info.st_mode)) return Errorf("open %s: not a regular file", file_name);
  if (Error err = CheckReplaceableFile(info, file_name)) return err;
  return fd.Release();
}

// One rotated copy; a crash between compressing and removing may leave both forms of it.
struct Backup {
  Time time;
  std::vector<std::string> names;  // within the log's folder
  bool compressed = false;
};

// Whether `name` in `folder` is a copy the plug-in may have rotated: a regular file, reached
// without a link, that may be replaced. Anything else named like one (a link, a FIFO, a file of
// another user) is neither counted, compressed nor removed.
bool IsOwnBackup(int folder, const std::string& name) {
  struct stat info{};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode) && !CheckReplaceableFile(info, name);
}

// Rotated copies of `file_name` in its checked folder, newest first.
std::vector<Backup> ListBackups(int folder, const std::string& file_name) {
  // The checked descriptor may only name the folder: the listing opens the folder itself
  // through it.
  Descriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.valid()) return {};
  DIR* dir = ::fdopendir(listing.get());
  if (dir == nullptr) return {};
  listing.Release();                      // the stream owns it now
  std::map<std::string, Backup> by_name;  // keyed by the uncompressed name
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    const std::optional<Time> time = BackupTime(file_name, name);
    if (!time || !IsOwnBackup(folder, name)) continue;
    const bool compressed = name.ends_with(".gz");
    Backup& backup = by_name[compressed ? name.substr(0, name.size() - 3) : name];
    backup.time = *time;
    backup.names.push_back(std::move(name));
    backup.compressed = backup.compressed || compressed;
  }
  ::closedir(dir);
  std::vector<Backup> backups;
  for (auto& [name, backup] : by_name) backups.push_back(std::move(backup));
  std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) {
    return a.time.seconds != b.time.seconds ? a.time.seconds > b.time.seconds
                                            : a.time.nanos > b.time.nanos;
  });
  return backups;
}

void Remove(int folder, const Backup& backup) {
  for (const std::string& name : backup.names) ::unlinkat(folder, name.c_str(), 0);
}

void Compress(int folder, const std::string& shown, const Backup& backup) {
  for (const std::string& name : backup.names) {
    if (name.ends_with(".gz")) continue;
    // A finished ".gz" beside it means only the removal was missed.
    if (backup.compressed) {
      ::unlinkat(folder, name.c_str(), 0);
    } else {
      // A copy that fails stays uncompressed and is tried again next time.
      (void)GzipFile(folder, name, shown);
    }
  }
}

}  // namespace

RotatingFile::RotatingFile(RotatingFileOptions options) : options_(std::move(options)) {
  if (options_.max_size_mb < 1) options_.max_size_mb = RotatingFileOptions{}.max_size_mb;
  if (options_.max_backups < 1) options_.max_backups = RotatingFileOptions{}.max_backups;
  if (options_.max_age_days < 1) options_.max_age_days = RotatingFileOptions{}.max_age_days;
}

RotatingFile::~RotatingFile() { CloseFile(); }

Error RotatingFile::Write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  const auto length = static_cast<std::int64_t>(bytes.size());
  if (length > MaxBytes()) {
    return Errorf("write length %d exceeds maximum file size %d", length, MaxBytes());
  }
  if (fd_ < 0) {
    if (Error err = OpenExistingOrNew(bytes.size())) return err;
  }
  if (size_ + length > MaxBytes()) {
    if (Error err = Rotate()) return err;
  }
  return WriteAll(bytes);
}

Error RotatingFile::Close() {
  std::lock_guard lock(mutex_);
  CloseFile();
  return {};
}

std::int64_t RotatingFile::MaxBytes() const { return options_.max_size_mb * kMegabyte; }

Error RotatingFile::OpenExistingOrNew(std::size_t incoming) {
  auto folder = LogFolder(options_.file_name);
  if (!folder.ok()) return folder.err();
  const CheckedFolder& checked = folder.value();
  TidyBackups(checked);
  const std::string name = BaseName(options_.file_name);
  struct stat info{};
  if (::fstatat(checked.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return OpenNew(checked.fd.get());
  }
  if (info.st_size + static_cast<std::int64_t>(incoming) > MaxBytes()) return Rotate(checked);
  auto fd = OpenLog(checked.fd.get(), options_.file_name, 0);
  if (!fd.ok()) return fd.err();
  fd_ = fd.value();
  size_ = info.st_size;
  return {};
}

// Starts an empty file. An existing one is moved aside first and lends its permissions to the
// new one.
Error RotatingFile::OpenNew(int dir) {
  const std::string& file_name = options_.file_name;
  const std::string name = BaseName(file_name);
  struct stat old{};
  const bool existed = ::fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (existed) {
    if (Error err = CheckReplaceableFile(old, file_name)) return err;
    const std::string backup = FreeBackupName(dir);
    if (::renameat(dir, name.c_str(), dir, backup.c_str()) != 0) {
      return Errorf("rename %s: %s", file_name, ErrnoText(errno));
    }
  }
  auto fd = OpenLog(dir, file_name, O_CREAT | O_TRUNC);
  if (!fd.ok()) return fd.err();
  fd_ = fd.value();
  // A lost mode only leaves the file as it was created: the lines still get written.
  (void)SetPlainMode(fd_, existed ? old.st_mode & 0777 : kNewFileMode);
  size_ = 0;
  return {};
}

Error RotatingFile::Rotate() {
  CloseFile();
  auto folder = LogFolder(options_.file_name);
  if (!folder.ok()) return folder.err();
  return Rotate(folder.value());
}

Error RotatingFile::Rotate(const CheckedFolder& folder) {
  CloseFile();
  if (Error err = OpenNew(folder.fd.get())) return err;
  TidyBackups(folder);
  return {};
}

Error RotatingFile::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errorf("write %s: %s", options_.file_name, ErrnoText(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
    size_ += n;
  }
  return {};
}

void RotatingFile::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Two rotations within one millisecond would otherwise give the same name, and the second
// would replace the first copy. The name is bare, within the log's folder `dir`.
std::string RotatingFile::FreeBackupName(int dir) const {
  Time at = options_.now();
  const std::string base = BaseName(options_.file_name);
  const auto taken = [dir](const std::string& name) {
    struct stat info{};
    return ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  };
  std::string name = BackupName(base, at);
  while (taken(name) || taken(name + ".gz")) {
    at.nanos += 1000000;
    if (at.nanos >= 1000000000) {
      at.nanos -= 1000000000;
      ++at.seconds;
    }
    name = BackupName(base, at);
  }
  return name;
}

void RotatingFile::TidyBackups(const CheckedFolder& folder) const {
  const int dir = folder.fd.get();
  std::vector<Backup> backups = ListBackups(dir, options_.file_name);
  const std::int64_t oldest = options_.now().seconds - options_.max_age_days * kSecondsPerDay;
  std::vector<Backup> kept;
  for (Backup& backup : backups) {
    const bool too_many = static_cast<std::int64_t>(kept.size()) >= options_.max_backups;
    if (too_many || backup.time.seconds < oldest) {
      Remove(dir, backup);
    } else {
      kept.push_back(std::move(backup));
    }
  }
  if (!options_.compress) return;
  for (const Backup& backup : kept) Compress(dir, folder.path, backup);
}

}  // namespace pavlet::logger
