#include "common/trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

#include "common/files.h"
#include "common/format.h"
#include "common/secret.h"

namespace pavlet {
namespace {

// The kernel's own limit on links followed while resolving one path.
constexpr int kMaxLinks = 40;

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// A refusal, told apart from the failures of the system calls on the way.
class UnsafePath final : public Error::Body {
 public:
  explicit UnsafePath(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

Error Unsafe(const std::string& path, std::string_view reason) {
  return Error(std::make_shared<UnsafePath>(Sprintf("unsafe path %s: %s", path, reason)));
}

bool TrustedOwner(uid_t uid) { return uid == 0 || uid == geteuid(); }

// The ownership and mode rules for one file or folder on the way.
Error CheckNode(const struct stat& info, const std::string& path, FileAccess access) {
  if (!TrustedOwner(info.st_uid)) return Unsafe(path, Sprintf("owned by uid %d", info.st_uid));
  const mode_t mode = info.st_mode;
  const bool sticky_folder = S_ISDIR(mode) && (mode & S_ISVTX) != 0;
  if ((mode & S_IWOTH) != 0 && !sticky_folder) return Unsafe(path, "writable by others");
  if (access == FileAccess::kPrivate) {
    if ((mode & S_IWGRP) != 0) return Unsafe(path, Sprintf("writable by group %d", info.st_gid));
    if ((mode & S_IROTH) != 0) return Unsafe(path, "readable by others");
    if ((mode & S_IRGRP) != 0) return Unsafe(path, Sprintf("readable by group %d", info.st_gid));
    return Error();
  }
  if ((mode & S_IWGRP) != 0 && info.st_gid != 0) {
    return Unsafe(path, Sprintf("writable by group %d", info.st_gid));
  }
  return Error();
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::deque<std::string> Components(std::string_view path) {
  std::deque<std::string> parts;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

Result<std::string> Absolute(const std::string& path) {
  if (path.empty()) return {{}, Error::New("open : no such file or directory")};
  if (path.front() == '/') return {path, Error()};
  auto cwd = CurrentWorkingFolder();
  if (!cwd.ok()) return cwd;
  return {Joined(cwd.value(), path), Error()};
}

// Failures to look, as opening `path` would report them: the path the caller named, not the
// part of it at fault.
Error Failed(const std::string& path, int error_number) {
  return Errorf("open %s: %s", path, ErrnoText(error_number));
}

// `path` is the caller's, for the error.
Result<std::string> LinkTarget(int link_fd, const std::string& path) {
  char buffer[PATH_MAX];
  ssize_t n = readlinkat(link_fd, "", buffer, sizeof buffer);
  if (n < 0) return {{}, Failed(path, errno)};
  if (n == 0) return {{}, Failed(path, ENOENT)};
  if (static_cast<std::size_t>(n) >= sizeof buffer) return {{}, Failed(path, ENAMETOOLONG)};
  return {std::string(buffer, static_cast<std::size_t>(n)), Error()};
}

// A folder reached on the way, kept open so that nothing resolves it twice.
struct Folder {
  Descriptor fd;
  std::string path;
};

// What a walk ends at: the last node, links followed, opened with O_PATH; its status and place.
struct Node {
  Descriptor fd;
  struct stat info {};
  std::string path;  // as resolved, links replaced by their targets
  Descriptor parent;
  std::string name;  // within `parent`
};

Result<Folder> OpenRoot(const std::string& path) {
  Folder root{Descriptor(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/"};
  struct stat info {};
  if (root.fd.get() < 0 || fstat(root.fd.get(), &info) != 0) return {{}, Failed(path, errno)};
  if (Error err = CheckNode(info, "/", FileAccess::kShared)) return {{}, err};
  return {std::move(root), Error()};
}

Error LinkTrusted(const struct stat& info, const std::string& path) {
  if (TrustedOwner(info.st_uid)) return Error();
  return Unsafe(path, Sprintf("symbolic link owned by uid %d", info.st_uid));
}

// Walks `path` from "/" one name at a time, each opened below the folder checked before it, and
// checks every folder and link, and the last node with `access`. Nothing a check passed can be
// swapped afterwards by anyone but root or this user.
Result<Node> Walk(const std::string& path, FileAccess access) {
  auto absolute = Absolute(path);
  if (!absolute.ok()) return {{}, absolute.err()};
  auto root = OpenRoot(path);
  if (!root.ok()) return {{}, root.err()};
  std::vector<Folder> folders;
  folders.push_back(std::move(root.value()));
  std::deque<std::string> todo = Components(absolute.value());
  if (todo.empty()) {
    Node node;
    node.fd = Descriptor(dup(folders.back().fd.get()));
    fstat(node.fd.get(), &node.info);
    node.path = "/";
    return {std::move(node), Error()};
  }
  int links = 0;
  while (!todo.empty()) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    if (name == "..") {
      if (folders.size() > 1) folders.pop_back();
      if (!todo.empty()) continue;
      name = ".";  // the walk ends at a folder already checked
    }
    const Folder& here = folders.back();
    const std::string place = name == "." ? here.path : Joined(here.path, name);
    Descriptor fd(openat(here.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0) {
      return {{}, Failed(path, errno)};
    }
    if (S_ISLNK(info.st_mode)) {
      if (Error err = LinkTrusted(info, place)) return {{}, err};
      if (++links > kMaxLinks) return {{}, Failed(path, ELOOP)};
      auto target = LinkTarget(fd.get(), path);
      if (!target.ok()) return {{}, target.err()};
      std::deque<std::string> more = Components(target.value());
      todo.insert(todo.begin(), more.begin(), more.end());
      if (target.value().front() == '/') folders.resize(1);
      if (todo.empty()) todo.push_back(".");  // a link to "/"
      continue;
    }
    if (todo.empty()) {
      if (Error err = CheckNode(info, place, access)) return {{}, err};
      Node node;
      node.fd = std::move(fd);
      node.info = info;
      node.path = place;
      node.parent = Descriptor(dup(here.fd.get()));
      node.name = name;
      return {std::move(node), Error()};
    }
    if (!S_ISDIR(info.st_mode)) return {{}, Failed(path, ENOTDIR)};
    if (Error err = CheckNode(info, place, FileAccess::kShared)) return {{}, err};
    folders.push_back(Folder{std::move(fd), place});
  }
  return {{}, Failed(path, ENOENT)};
}

std::string FolderPart(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NamePart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Error CheckTrustedPath(const std::string& path, FileAccess access) {
  return Walk(path, access).err();
}

Result<std::string> CheckReplaceable(const std::string& path) {
  auto current = Absolute(path);
  if (!current.ok()) return current;
  for (int links = 0; links <= kMaxLinks; ++links) {
    auto folder = Walk(FolderPart(current.value()), FileAccess::kShared);
    if (!folder.ok()) return {{}, folder.err()};
    if (!S_ISDIR(folder.value().info.st_mode)) {
      return {{}, Failed(path, ENOTDIR)};
    }
    const std::string name = NamePart(current.value());
    const std::string place = Joined(folder.value().path, name);
    struct stat info {};
    if (fstatat(folder.value().fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode)) {
      return {place, Error()};
    }
    if (Error err = LinkTrusted(info, place)) return {{}, err};
    Descriptor link(openat(folder.value().fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    auto target = LinkTarget(link.get(), path);
    if (!target.ok()) return target;
    current.value() = target.value().front() == '/' ? target.value()
                                                    : Joined(folder.value().path, target.value());
  }
  return {{}, Failed(path, ELOOP)};
}

Result<std::string> ReadTrustedFile(const std::string& path, FileAccess access,
                                    std::size_t size_limit) {
  auto node = Walk(path, access);
  if (!node.ok()) return {{}, node.err()};
  const struct stat& checked = node.value().info;
  if (S_ISDIR(checked.st_mode)) return {{}, Errorf("read %s: %s", path, ErrnoText(EISDIR))};
  if (!S_ISREG(checked.st_mode)) return {{}, Errorf("read %s: not a regular file", path)};
  Descriptor fd(openat(node.value().parent.get(), node.value().name.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened {};
  if (fd.get() < 0 || fstat(fd.get(), &opened) != 0) {
    return {{}, Failed(path, errno)};
  }
  if (opened.st_dev != checked.st_dev || opened.st_ino != checked.st_ino) {
    return {{}, Errorf("open %s: replaced while it was checked", path)};
  }
  if (static_cast<std::uint64_t>(opened.st_size) > size_limit) {
    return {{}, Errorf("read %s: larger than %d bytes", path, size_limit)};
  }
  std::string content(static_cast<std::size_t>(opened.st_size), '\0');
  std::size_t filled = 0;
  while (filled < content.size()) {
    ssize_t n = read(fd.get(), content.data() + filled, content.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      WipeSecret(content);
      return {{}, Errorf("read %s: %s", path, ErrnoText(saved))};
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  content.resize(filled);
  return {std::move(content), Error()};
}

bool IsUnsafePath(const Error& err) { return err.As<UnsafePath>() != nullptr; }

}  // namespace pavlet
