/*
 * Gives the calling process its own mount namespace with an empty tmpfs on /opt, and reports the
 * failed step with its errno text, or an empty string on success.
 */
#include "support/private_opt.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace pavlet {
namespace {

std::string Failure(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

std::string EnterPrivateOpt() {
  if (unshare(CLONE_NEWNS) != 0) return Failure("unshare");
  // Mounts made here must not travel back to the machine's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return Failure("make / private");
  }
  if (mount("tmpfs", "/opt", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
    return Failure("mount tmpfs on /opt");
  }
  return "";
}

}  // namespace

std::string UsePrivateOpt() {
  // Runs once per process; later calls return the first outcome, even a failure.
  static const std::string outcome = EnterPrivateOpt();
  return outcome;
}

}  // namespace pavlet
