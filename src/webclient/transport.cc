#include "webclient/transport.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include "common/format.h"
#include "common/speed_switch.h"
#include "common/trust.h"

namespace pavlet::webclient {
namespace {

// libcurl brings in GnuTLS through the libraries of protocols the module never uses (RTMP,
// LDAP; it allows http and https only, and does TLS with OpenSSL), and GnuTLS sets itself up
// when it is loaded. GnuTLS skips that set-up while this variable is set; it is removed again
// after loading, so that programs the plug-in starts never see it. A variable GnuTLS no longer
// knows only costs the set-up again. PAVLET_SPEED_OFF=gnutls_env leaves it unset, for the
// benchmark (bench/README.md).
class GnuTlsSetUpSkipped {
 public:
  GnuTlsSetUpSkipped()
      : set_(!SpeedMechanismOff("gnutls_env") && getenv(kName) == nullptr &&
             setenv(kName, "1", 0) == 0) {}
  ~GnuTlsSetUpSkipped() {
    if (set_) unsetenv(kName);
  }
  GnuTlsSetUpSkipped(const GnuTlsSetUpSkipped&) = delete;
  GnuTlsSetUpSkipped& operator=(const GnuTlsSetUpSkipped&) = delete;

 private:
  static constexpr char kName[] = "GNUTLS_NO_IMPLICIT_INIT";
  bool set_;
};

}  // namespace

Result<const pavlet_transport_api*> LoadTransportFrom(const std::string& path) {
  // Loading runs the module's code as root: only a file nobody else could have changed. One that
  // cannot be looked at cannot be loaded either, and the loader says why.
  if (Error err = CheckTrustedPath(path); IsUnsafePath(err)) return {nullptr, err};
  GnuTlsSetUpSkipped skipped;
  // RTLD_LOCAL keeps the HTTP library's symbols away from the rest of the process. Binding
  // lazily spares resolving every symbol of the library and its dependencies up front, which
  // costs more than the request itself.
  void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    return {nullptr, Errorf("transport module %s cannot be loaded: %s", path,
                            reason ? reason : "unknown reason")};
  }
  void* entry = dlsym(module, PAVLET_TRANSPORT_ENTRY);
  if (entry == nullptr) {
    dlclose(module);
    return {nullptr, Errorf("transport module %s is not a transport module", path)};
  }
  const pavlet_transport_api* api = reinterpret_cast<pavlet_transport_entry_fn>(entry)();
  if (api == nullptr || api->abi_version != PAVLET_TRANSPORT_ABI_VERSION) {
    int version = api ? api->abi_version : 0;
    dlclose(module);
    return {nullptr, Errorf("transport module %s has interface version %d, expected %d", path,
                            version, PAVLET_TRANSPORT_ABI_VERSION)};
  }
  return {api, Error()};
}

std::string ProgramFolder() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string program(path, static_cast<std::size_t>(length));
  auto slash = program.rfind('/');
  return slash == 0 ? "/" : program.substr(0, slash);
}

Result<const pavlet_transport_api*> LoadTransport() {
  static const Result<const pavlet_transport_api*> loaded =
      LoadTransportFrom(ProgramFolder() + "/" + kTransportModuleName);
  return loaded;
}

}  // namespace pavlet::webclient
