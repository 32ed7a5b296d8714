#include "webclient/transport.h"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "common/format.h"
#include "common/side_thread.h"
#include "common/speed_switch.h"

namespace pavlet::webclient {
namespace {

// libcurl brings in GnuTLS through the libraries of protocols the module never uses (RTMP,
// LDAP; it allows http and https only, and does TLS with OpenSSL), and GnuTLS sets itself up
// when it is loaded: half a millisecond of every outbound request. GnuTLS skips that set-up while
// this variable is set; it is removed again after loading, so that programs the plug-in starts
// never see it. The thread that sets it removes it: other threads only read the environment.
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

Result<const pavlet_transport_api*> OpenModule(const std::string& path) {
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

}  // namespace

std::string ProgramFolder() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string program(path, static_cast<std::size_t>(length));
  auto slash = program.rfind('/');
  return slash == 0 ? "/" : program.substr(0, slash);
}

Result<const pavlet_transport_api*> LoadTransportFrom(const std::string& path) {
  GnuTlsSetUpSkipped skipped;
  return OpenModule(path);
}

namespace {

// The load of the process. A side thread loads with `set_environment` false: the thread that
// started it has set the GnuTLS variable, or failed to, and only that thread writes the
// environment.
const Result<const pavlet_transport_api*>& LoadedTransport(bool set_environment) {
  static const Result<const pavlet_transport_api*> loaded = [set_environment] {
    const std::string path = ProgramFolder() + "/" + kTransportModuleName;
    return set_environment ? LoadTransportFrom(path) : OpenModule(path);
  }();
  return loaded;
}

// The TLS library the module's HTTP library is linked with, and the set-up that library gives
// it on its first use: reading the system's TLS configuration, most of that first use. Done
// ahead, the HTTP library finds it done; were the library another, the work would only be lost.
constexpr char kTlsLibrary[] = "libssl.so.3";
constexpr std::uint64_t kTlsSetUp = OPENSSL_INIT_ENGINE_ALL_BUILTIN | OPENSSL_INIT_LOAD_CONFIG;

void SetUpTls(void* tls) {
  if (tls == nullptr) return;
  using InitFn = int (*)(std::uint64_t, const OPENSSL_INIT_SETTINGS*);
  auto init = reinterpret_cast<InitFn>(dlsym(tls, "OPENSSL_init_ssl"));
  if (init != nullptr) init(kTlsSetUp, nullptr);
}

// A load started by PreloadTransport; the GnuTLS variable is set before the loading thread
// starts and removed once it has ended.
struct Preload {
  GnuTlsSetUpSkipped skipped;
  SideThread loading{[] { LoadedTransport(false); }};
};

std::unique_ptr<Preload>& PendingPreload() {
  static std::unique_ptr<Preload> pending;
  return pending;
}

}  // namespace

// The TLS library is loaded first, here: loading is one at a time in a process, so its set-up
// can then run on this thread while the side thread loads the rest.
void PreloadTransport() {
  if (PendingPreload() || SpeedMechanismOff("side_thread")) return;
  const bool tls_setup = !SpeedMechanismOff("tls_setup");
  void* tls = tls_setup ? dlopen(kTlsLibrary, RTLD_LAZY | RTLD_LOCAL) : nullptr;
  PendingPreload() = std::make_unique<Preload>();
  SetUpTls(tls);
}

Result<const pavlet_transport_api*> LoadTransport() {
  if (auto& pending = PendingPreload()) {
    pending->loading.Join();
    pending.reset();
  }
  return LoadedTransport(true);
}

}  // namespace pavlet::webclient
