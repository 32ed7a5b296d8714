/*
 * Holds an flock on one fixed file for the object's lifetime, shared or exclusive, waiting until
 * it is granted.
 */
#include "harness/installer_guard_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace pavlet {

InstallerGuardLock::InstallerGuardLock(Mode mode)
    : fd_(open("/tmp/pavlet-tests-installer-guard.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
  if (fd_ < 0) return;
  // A signal may interrupt the wait.
  while (flock(fd_, mode == Mode::kShared ? LOCK_SH : LOCK_EX) != 0 && errno == EINTR) {
  }
}

InstallerGuardLock::~InstallerGuardLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace pavlet
