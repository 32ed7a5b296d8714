#include "harness/private_opt.h"

#include <errno.h>
#include <linux/magic.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/vfs.h>

namespace pavlet {
namespace {

std::string Failed(const char* step) { return std::string(step) + ": " + strerror(errno); }

}  // namespace

std::string EnterPrivateOpt() {
  if (unshare(CLONE_NEWNS) != 0) return Failed("unshare(CLONE_NEWNS)");
  // Without this the tmpfs below would also appear on the machine's /opt.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return Failed("making mounts private");
  }
  if (mount("tmpfs", "/opt", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
    return Failed("mounting /opt");
  }
  struct statfs info {};
  if (statfs("/opt", &info) != 0 || info.f_type != TMPFS_MAGIC) {
    return "/opt is not the private tmpfs";
  }
  return "";
}

std::string UsePrivateOpt() {
  static const std::string outcome = EnterPrivateOpt();
  return outcome;
}

}  // namespace pavlet
