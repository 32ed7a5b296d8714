#include "harness/private_opt.h"

#include <errno.h>
#include <linux/magic.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/vfs.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pavlet {
namespace {

std::string Failed(const char* step) { return std::string(step) + ": " + strerror(errno); }

// Whether this process has entered a namespace of its own.
bool in_private_namespace = false;

// Whether the mount on `mount_point` passes mounts on to other namespaces ("shared:" among the
// optional fields of its line in /proc/self/mountinfo). A line that cannot be read counts as
// sharing.
bool SharesMounts(const std::string& mount_point) {
  std::ifstream info("/proc/self/mountinfo");
  std::string line;
  bool found = false;
  bool shared = true;
  while (std::getline(info, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, options, field;
    fields >> id >> parent >> device >> root >> point >> options;
    if (point != mount_point) continue;
    found = true;  // The last line for a mount point is the mount on top.
    shared = false;
    while (fields >> field && field != "-") {
      if (field.rfind("shared:", 0) == 0) shared = true;
    }
  }
  return !found || shared;
}

}  // namespace

std::string EnterPrivateOpt() {
  if (unshare(CLONE_NEWNS) != 0) return Failed("unshare(CLONE_NEWNS)");
  // Without this the tmpfs below would also appear on the machine's /opt. In a chroot, / is no
  // mount point and cannot be made private: the mount it lies in may already be (it is checked
  // below, once /opt is mounted).
  const bool root_private = mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  if (!root_private && errno != EINVAL) return Failed("making mounts private");
  if (mount("tmpfs", "/opt", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
    return Failed("mounting /opt");
  }
  if (!root_private && SharesMounts("/opt")) {
    // The tmpfs went to the mounts that share with the one / lies in, maybe the machine's:
    // gone again before anything was written to it.
    umount2("/opt", MNT_DETACH);
    return "/ is no mount point and the mount it lies in shares its mounts: run the tests where "
           "/ is a mount point or its mount is private";
  }
  struct statfs info{};
  if (statfs("/opt", &info) != 0 || info.f_type != TMPFS_MAGIC) {
    return "/opt is not the private tmpfs";
  }
  in_private_namespace = true;
  return "";
}

PrivateTrustStore::PrivateTrustStore(const std::string& ca_file) {
  if (!in_private_namespace) {
    error_ = "no private mount namespace";
    return;
  }
  if (mount("tmpfs", kFolder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
    error_ = Failed("mounting the trust store");
    return;
  }
  mounted_ = true;
  std::error_code failed;
  std::filesystem::copy_file(ca_file, std::string(kFolder) + "/ca-certificates.crt", failed);
  if (failed) error_ = "copying " + ca_file + ": " + failed.message();
}

PrivateTrustStore::~PrivateTrustStore() {
  if (mounted_) umount2(kFolder, MNT_DETACH);
}

std::string PrivateMountsLines(const std::vector<std::string>& mount_points) {
  // The mounts this namespace can name are made private one by one; the one / lies in cannot
  // be named, so probes tell whether it passes mounts on.
  std::string lines =
      "if ! mount --make-rprivate / 2>/dev/null; then\n"
      "  for m in $(findmnt -rn -o TARGET); do mount --make-private \"$m\" 2>/dev/null; done\n";
  for (const std::string& point : mount_points) {
    lines += "  m=" + point +
             "\n"
             "  mount -t tmpfs -o size=4k tmpfs \"$m\" || exit 125\n"
             "  p=$(findmnt -n -o PROPAGATION --mountpoint \"$m\" | tail -n 1)\n"
             "  umount \"$m\"\n"
             "  [ \"$p\" = private ] || { echo \"mounts on $m reach other namespaces\" >&2; "
             "exit 125; }\n";
  }
  return lines + "fi\n";
}

std::string UsePrivateOpt() {
  static const std::string outcome = EnterPrivateOpt();
  return outcome;
}

}  // namespace pavlet
