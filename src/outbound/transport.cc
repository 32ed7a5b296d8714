/*
 * Loads the transport module and hands out its function table once the interface version has been
 * checked.
 */
#include "outbound/transport.h"

#include "common/format.h"
#include "common/module.h"

namespace pavlet::webclient {

Result<const pavlet_transport_api*> LoadTransportFrom(const std::string& path) {
  Result<void*> entry = LoadModuleEntry(path, "transport", PAVLET_TRANSPORT_ENTRY);
  if (!entry.ok()) return entry.err();
  const pavlet_transport_api* api = reinterpret_cast<pavlet_transport_entry_fn>(entry.value())();
  // The version is compared before any other member is used, since another version may lay out the
  // structures differently. A null table is reported as version 0.
  if (api == nullptr || api->abi_version != PAVLET_TRANSPORT_ABI_VERSION) {
    return Errorf("transport module %s has interface version %d, expected %d", path,
                  api ? api->abi_version : 0, PAVLET_TRANSPORT_ABI_VERSION);
  }
  return api;
}

Result<const pavlet_transport_api*> LoadTransport() {
  // Initialising a local static is thread-safe, so simultaneous first requests share one load.
  static const Result<const pavlet_transport_api*> loaded =
      LoadTransportFrom(ProgramFolder() + "/" + kTransportModuleName);
  return loaded;
}

}  // namespace pavlet::webclient
