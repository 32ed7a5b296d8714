// The plug-in refuses to run while any process on the machine has an installer's name, and a
// process in a PID namespace of its own is still visible in the machine's process list. Tests
// that run the plug-in hold this lock shared; the test that starts a fake installer holds it
// exclusively, so that test programs running at the same time never see its installer.
#pragma once

namespace pavlet {

class InstallerGuardLock {
 public:
  enum class Mode { kShared, kExclusive };
  explicit InstallerGuardLock(Mode mode);
  ~InstallerGuardLock();
  InstallerGuardLock(const InstallerGuardLock&) = delete;
  InstallerGuardLock& operator=(const InstallerGuardLock&) = delete;

 private:
  int fd_;
};

}  // namespace pavlet
