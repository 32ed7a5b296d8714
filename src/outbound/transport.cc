#include "outbound/transport.h"

#include <stdlib.h>

#include "common/format.h"
#include "common/module.h"

namespace pavlet::webclient {
namespace {

// libcurl brings in GnuTLS through the libraries of protocols the module never uses (RTMP,
// LDAP; it allows http and https only, and does TLS with OpenSSL), and GnuTLS sets itself up
// when it is loaded. GnuTLS skips that set-up while this variable is set; it is removed again
// after loading, so that programs the plug-in starts never see it. A variable GnuTLS no longer
// knows only costs the set-up again; bench/README.md records what it saves.
class GnuTlsSetUpSkipped {
 public:
  GnuTlsSetUpSkipped() : set_(getenv(kName) == nullptr && setenv(kName, "1", 0) == 0) {}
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
  GnuTlsSetUpSkipped skipped;
  Result<void*> entry = LoadModuleEntry(path, "transport", PAVLET_TRANSPORT_ENTRY);
  if (!entry.ok()) return entry.err();
  const pavlet_transport_api* api = reinterpret_cast<pavlet_transport_entry_fn>(entry.value())();
  if (api == nullptr || api->abi_version != PAVLET_TRANSPORT_ABI_VERSION) {
    return Errorf("transport module %s has interface version %d, expected %d", path,
                  api ? api->abi_version : 0, PAVLET_TRANSPORT_ABI_VERSION);
  }
  return api;
}

Result<const pavlet_transport_api*> LoadTransport() {
  static const Result<const pavlet_transport_api*> loaded =
      LoadTransportFrom(ProgramFolder() + "/" + kTransportModuleName);
  return loaded;
}

}  // namespace pavlet::webclient
