// Runs of the built plug-in take its task lock and keep the move record in the fixed folder
// /opt/Korvane/plugin/pavlet/. Tests move themselves into a mount namespace of their own with an
// empty tmpfs on /opt, which the plug-in processes they start share, so that the machine's own
// /opt is never written.
#pragma once

#include <string>
#include <vector>

namespace pavlet {

// Enters the private namespace once per process; later calls only report the outcome. Call it
// before the test program starts threads. Returns an empty text on success, else why not.
std::string UsePrivateOpt();

// Moves this process (and the processes it starts from now on) into a further namespace with a
// fresh, empty tmpfs on /opt. Returns why that was not possible, or "" on success; /opt is never
// written unless it succeeded.
std::string EnterPrivateOpt();

// Shell lines for a script started with `unshare --mount --propagation unchanged`, before it
// mounts anything: they make every mount of the namespace private. Where that cannot be done (in
// a chroot, / is no mount point), every mount the namespace can name is made private, and each of
// `mount_points` gets a probe mount that is removed at once: the script ends with status 125
// when a probe would pass mounts on to other namespaces (maybe the machine's), so that nothing
// the script mounts afterwards leaves it.
std::string PrivateMountsLines(const std::vector<std::string>& mount_points);

// Makes the PEM file `ca_file` the machine's whole trust store for this process and the
// processes it starts from now on: an empty tmpfs over /etc/ssl/certs holding it as
// "ca-certificates.crt", the bundle the HTTP library reads. Only after EnterPrivateOpt succeeded,
// so that the machine's own store is never covered; the mount goes with the object.
class PrivateTrustStore {
 public:
  static constexpr char kFolder[] = "/etc/ssl/certs";

  explicit PrivateTrustStore(const std::string& ca_file);
  ~PrivateTrustStore();
  PrivateTrustStore(const PrivateTrustStore&) = delete;
  PrivateTrustStore& operator=(const PrivateTrustStore&) = delete;

  // Why the store is not in place, or "".
  const std::string& error() const { return error_; }

 private:
  bool mounted_ = false;
  std::string error_;
};

}  // namespace pavlet
