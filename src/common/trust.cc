#include "common/trust.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "common/files.h"
#include "common/format.h"
#include "common/secret.h"
#include "common/system_library.h"

namespace pavlet {
namespace {

// The kernel's own limit on links followed while resolving one path.
constexpr int kMaxLinks = 40;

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

// Failures to look, as opening `path` would report them: the path the caller named, not the
// part of it at fault.
Error Failed(const std::string& path, int error_number) {
  return Errorf("open %s: %s", path, ErrnoText(error_number));
}

std::string ProcPath(int fd) { return Sprintf("/proc/self/fd/%d", fd); }

// The access-list library's functions, bound on the first file that carries a list (see
// common/system_library.h): most runs meet none.
struct Acl {
  decltype(&::acl_get_file) get_file = nullptr;
  decltype(&::acl_get_entry) get_entry = nullptr;
  decltype(&::acl_get_tag_type) get_tag_type = nullptr;
  decltype(&::acl_get_permset) get_permset = nullptr;
  decltype(&::acl_get_perm) get_perm = nullptr;
  decltype(&::acl_get_qualifier) get_qualifier = nullptr;
  decltype(&::acl_free) free = nullptr;
};

Result<const Acl*> LoadAcl() {
  static Acl acl;
  static const Error err = BindSystemLibrary(
      "libacl.so.1", {Bind("acl_get_file", acl.get_file), Bind("acl_get_entry", acl.get_entry),
                      Bind("acl_get_tag_type", acl.get_tag_type),
                      Bind("acl_get_permset", acl.get_permset), Bind("acl_get_perm", acl.get_perm),
                      Bind("acl_get_qualifier", acl.get_qualifier), Bind("acl_free", acl.free)});
  if (err) return err;
  return &acl;
}

// Frees what the access-list library handed out.
struct AclFree {
  const Acl* lib;
  void operator()(void* object) const { lib->free(object); }
};

// Whether an entry grants write; an entry that cannot be read is taken to grant it.
bool Writes(const Acl& lib, acl_entry_t entry) {
  acl_permset_t permissions = nullptr;
  return lib.get_permset(entry, &permissions) != 0 || lib.get_perm(permissions, ACL_WRITE) != 0;
}

// The user or group an entry names; none when it cannot be read.
std::optional<unsigned> Qualifier(const Acl& lib, acl_entry_t entry) {
  std::unique_ptr<void, AclFree> id(lib.get_qualifier(entry), AclFree{&lib});
  if (!id) return std::nullopt;
  return *static_cast<const unsigned*>(id.get());
}

// What an access list adds to the mode bits. `group_writes` is set from the owning group's own
// entry (the mode's group bits show the list's mask instead).
Error CheckAccessList(int fd, const std::string& place, bool& group_writes) {
  const std::string proc_path = ProcPath(fd);
  // Most files have no list; asking whether one is there costs a single call.
  if (getxattr(proc_path.c_str(), "system.posix_acl_access", nullptr, 0) < 0) {
    if (errno == ENODATA || errno == ENOTSUP) return Error();
    return Failed(place, errno);
  }
  // A list that cannot be read fails the check.
  auto loaded = LoadAcl();
  if (!loaded.ok()) return Errorf("open %s: %v", place, loaded.err());
  const Acl& lib = *loaded.value();
  std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree> acl(
      lib.get_file(proc_path.c_str(), ACL_TYPE_ACCESS), AclFree{&lib});
  if (!acl) return Failed(place, errno);
  bool mask_writes = true;
  bool owner_group_writes = false;
  bool other_writes = false;
  acl_entry_t entry = nullptr;
  for (int found = lib.get_entry(acl.get(), ACL_FIRST_ENTRY, &entry); found == 1;
       found = lib.get_entry(acl.get(), ACL_NEXT_ENTRY, &entry)) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    if (lib.get_tag_type(entry, &tag) != 0) return Failed(place, errno);
    if (tag == ACL_MASK) mask_writes = Writes(lib, entry);
    if (tag == ACL_GROUP_OBJ) owner_group_writes = Writes(lib, entry);
    if (tag == ACL_USER && Writes(lib, entry)) {
      const std::optional<unsigned> user = Qualifier(lib, entry);
      if (!user || !TrustedOwner(*user)) other_writes = true;
    }
    if (tag == ACL_GROUP && Writes(lib, entry) && Qualifier(lib, entry).value_or(1) != 0) {
      other_writes = true;
    }
  }
  if (other_writes && mask_writes) return Unsafe(place, "writable through an access list");
  group_writes = owner_group_writes && mask_writes;
  return Error();
}

// The ownership, mode and access-list rules for one file or folder on the way.
Error CheckNode(int fd, const struct stat& info, const std::string& path, FileAccess access) {
  if (!TrustedOwner(info.st_uid)) return Unsafe(path, Sprintf("owned by uid %d", info.st_uid));
  const mode_t mode = info.st_mode;
  const bool sticky_folder = S_ISDIR(mode) && (mode & S_ISVTX) != 0;
  if ((mode & S_IWOTH) != 0 && !sticky_folder) return Unsafe(path, "writable by others");
  if (access == FileAccess::kPrivate) {
    if ((mode & S_IWGRP) != 0) return Unsafe(path, Sprintf("writable by group %d", info.st_gid));
    if ((mode & S_IROTH) != 0) return Unsafe(path, "readable by others");
    if ((mode & S_IRGRP) != 0) return Unsafe(path, Sprintf("readable by group %d", info.st_gid));
  }
  bool group_writes = (mode & S_IWGRP) != 0;
  if (Error err = CheckAccessList(fd, path, group_writes)) return err;
  if (group_writes && info.st_gid != 0) {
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
  if (path.empty()) return Error::New("open : no such file or directory");
  if (path.front() == '/') return path;
  auto cwd = CurrentWorkingFolder();
  if (!cwd.ok()) return cwd;
  return Joined(cwd.value(), path);
}

// `path` is the caller's, for the error.
Result<std::string> LinkTarget(int link_fd, const std::string& path) {
  char buffer[PATH_MAX];
  ssize_t n = readlinkat(link_fd, "", buffer, sizeof buffer);
  if (n < 0) return Failed(path, errno);
  if (n == 0) return Failed(path, ENOENT);
  if (static_cast<std::size_t>(n) >= sizeof buffer) return Failed(path, ENAMETOOLONG);
  return std::string(buffer, static_cast<std::size_t>(n));
}

// What a walk ends at: the last node, links followed, opened with O_PATH; its status and place.
struct Node {
  Descriptor fd;
  struct stat info{};
  std::string path;  // as resolved, links replaced by their targets
  Descriptor parent;
  std::string name;  // within `parent`
};

Result<CheckedFolder> OpenRoot(const std::string& path) {
  CheckedFolder root{Descriptor(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/"};
  struct stat info{};
  if (!root.fd.valid() || fstat(root.fd.get(), &info) != 0) return Failed(path, errno);
  if (Error err = CheckNode(root.fd.get(), info, "/", FileAccess::kShared)) return err;
  return root;
}

Error LinkTrusted(const struct stat& info, const std::string& path) {
  if (TrustedOwner(info.st_uid)) return Error();
  return Unsafe(path, Sprintf("symbolic link owned by uid %d", info.st_uid));
}

// Creates the folder `name` below `parent` and opens it; the mode is set on the new folder's own
// descriptor, since mkdir takes the file-creation mask off it. A folder another process made
// meanwhile is opened like any other.
Descriptor MakeFolder(int parent, const std::string& name, mode_t mode) {
  const bool made = mkdirat(parent, name.c_str(), mode) == 0;
  if (!made && errno != EEXIST) return Descriptor();
  Descriptor fd(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.valid() && made) {
    struct stat info{};
    if (fstat(fd.get(), &info) == 0 && (info.st_mode & 07777) != mode &&
        fchmod(fd.get(), mode) != 0) {
      return Descriptor();
    }
  }
  return fd;
}

// How a walk goes besides its checks.
struct WalkOptions {
  std::optional<mode_t> make_mode;  // missing folders are made on the way, with this mode
  std::string shown;                // the path failures name; empty: the walked one
};

// Walks `walked` from "/" one name at a time, each opened below the folder checked before it,
// and checks every folder and link, and the last node with `access`. Nothing a check passed can
// be swapped afterwards by anyone but root or this user.
Result<Node> Walk(const std::string& walked, FileAccess access, const WalkOptions& options = {}) {
  const std::string& path = options.shown.empty() ? walked : options.shown;
  const std::optional<mode_t>& make_mode = options.make_mode;
  auto absolute = Absolute(walked);
  if (!absolute.ok()) return absolute.err();
  auto root = OpenRoot(path);
  if (!root.ok()) return root.err();
  std::vector<CheckedFolder> folders;
  folders.push_back(std::move(root.value()));
  std::deque<std::string> todo = Components(absolute.value());
  if (todo.empty()) todo.push_back(".");
  int links = 0;
  while (!todo.empty()) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    if (name == "..") {
      if (folders.size() > 1) folders.pop_back();
      if (todo.empty()) todo.push_back(".");  // the walk ends at a folder already checked
      continue;
    }
    const CheckedFolder& here = folders.back();
    const std::string place = name == "." ? here.path : Joined(here.path, name);
    Descriptor fd(openat(here.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() && errno == ENOENT && make_mode) {
      fd = MakeFolder(here.fd.get(), name, *make_mode);
    }
    struct stat info{};
    if (!fd.valid() || fstat(fd.get(), &info) != 0) return Failed(path, errno);
    if (S_ISLNK(info.st_mode)) {
      if (Error err = LinkTrusted(info, place)) return err;
      if (++links > kMaxLinks) return Failed(path, ELOOP);
      auto target = LinkTarget(fd.get(), path);
      if (!target.ok()) return target.err();
      std::deque<std::string> more = Components(target.value());
      todo.insert(todo.begin(), more.begin(), more.end());
      if (target.value().front() == '/') folders.resize(1);
      if (todo.empty()) todo.push_back(".");  // a link to "/"
      continue;
    }
    if (todo.empty()) {
      if (Error err = CheckNode(fd.get(), info, place, access)) return err;
      Node node;
      node.fd = std::move(fd);
      node.info = info;
      node.path = place;
      node.parent = Descriptor(dup(here.fd.get()));
      node.name = name;
      return node;
    }
    if (!S_ISDIR(info.st_mode)) return Failed(path, ENOTDIR);
    if (Error err = CheckNode(fd.get(), info, place, FileAccess::kShared)) return err;
    folders.push_back(CheckedFolder{std::move(fd), place});
  }
  return Failed(path, ENOENT);
}

Result<CheckedFolder> AsFolder(Result<Node> walked, const std::string& path) {
  if (!walked.ok()) return walked.err();
  if (!S_ISDIR(walked.value().info.st_mode)) return Failed(path, ENOTDIR);
  return CheckedFolder{std::move(walked.value().fd), walked.value().path};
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

Result<CheckedFile> OpenCheckedFile(const std::string& path, FileAccess access) {
  auto node = Walk(path, access);
  if (!node.ok()) return node.err();
  const struct stat& checked = node.value().info;
  if (S_ISDIR(checked.st_mode)) return Errorf("read %s: %s", path, ErrnoText(EISDIR));
  if (!S_ISREG(checked.st_mode)) return Errorf("read %s: not a regular file", path);
  CheckedFile file;
  file.fd = Descriptor(openat(node.value().parent.get(), node.value().name.c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.fd.valid() || fstat(file.fd.get(), &file.info) != 0) return Failed(path, errno);
  if (file.info.st_dev != checked.st_dev || file.info.st_ino != checked.st_ino) {
    return Errorf("open %s: replaced while it was checked", path);
  }
  file.path = node.value().path;
  return file;
}

Result<CheckedFolder> OpenCheckedFolder(const std::string& path) {
  return AsFolder(Walk(path, FileAccess::kShared), path);
}

Result<std::string> ReadTrustedFile(const std::string& path, FileAccess access,
                                    std::size_t size_limit) {
  auto file = OpenCheckedFile(path, access);
  if (!file.ok()) return file.err();
  return ReadCheckedFile(file.value(), path, size_limit);
}

Result<std::string> ReadCheckedFile(const CheckedFile& file, const std::string& path,
                                    std::size_t size_limit) {
  const int fd = file.fd.get();
  const auto size = static_cast<std::uint64_t>(file.info.st_size);
  if (size > size_limit) return Errorf("read %s: larger than %d bytes", path, size_limit);
  std::string content(static_cast<std::size_t>(size), '\0');
  std::size_t filled = 0;
  while (filled < content.size()) {
    ssize_t n = read(fd, content.data() + filled, content.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      WipeSecret(content);
      return Errorf("read %s: %s", path, ErrnoText(saved));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  content.resize(filled);
  return content;
}

Result<CheckedTarget> CheckReplaceable(const std::string& path) {
  auto current = Absolute(path);
  if (!current.ok()) return current.err();
  for (int links = 0; links <= kMaxLinks; ++links) {
    auto folder = AsFolder(
        Walk(FolderPart(current.value()), FileAccess::kShared, {.make_mode = {}, .shown = path}),
        path);
    if (!folder.ok()) return folder.err();
    CheckedTarget target{std::move(folder.value()), NamePart(current.value()), {}};
    target.path = Joined(target.folder.path, target.name);
    struct stat info{};
    if (fstatat(target.folder.fd.get(), target.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return target;
      return Failed(path, errno);
    }
    if (!S_ISLNK(info.st_mode)) {
      if (S_ISDIR(info.st_mode)) return Failed(path, EISDIR);
      if (Error err = CheckReplaceableFile(info, target.path)) return err;
      return target;
    }
    if (Error err = LinkTrusted(info, target.path)) return err;
    Descriptor link(
        openat(target.folder.fd.get(), target.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!link.valid()) return Failed(path, errno);
    auto next = LinkTarget(link.get(), path);
    if (!next.ok()) return next.err();
    current.value() =
        next.value().front() == '/' ? next.value() : Joined(target.folder.path, next.value());
  }
  return Failed(path, ELOOP);
}

// Root's writes must not go on reaching a file another user owns, nor a second name of it.
Error CheckReplaceableFile(const struct stat& info, const std::string& path) {
  if (S_ISDIR(info.st_mode)) return Failed(path, EISDIR);
  if (!TrustedOwner(info.st_uid)) return Unsafe(path, Sprintf("owned by uid %d", info.st_uid));
  if (info.st_nlink > 1) return Unsafe(path, Sprintf("has %d links", info.st_nlink));
  return Error();
}

Error CheckTrustedFile(int fd, const struct stat& info, const std::string& path) {
  return CheckNode(fd, info, path, FileAccess::kShared);
}

Result<CheckedFolder> MakeCheckedFolders(const std::string& folder, mode_t mode) {
  return AsFolder(Walk(folder, FileAccess::kShared, {.make_mode = mode, .shown = {}}), folder);
}

bool IsUnsafePath(const Error& err) { return err.As<UnsafePath>() != nullptr; }

}  // namespace pavlet
