#include "harness/private_opt.h"

#include <errno.h>
#include <linux/magic.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/vfs.h>

#include <filesystem>

namespace pavlet {
namespace {

std::string Failed(const char* step) { return std::string(step) + ": " + strerror(errno); }

// Whether this process has entered a namespace of its own.
bool in_private_namespace = false;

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

std::string UsePrivateOpt() {
  static const std::string outcome = EnterPrivateOpt();
  return outcome;
}

}  // namespace pavlet
