// Loading the transport module. The module is looked for beside the running program and loaded
// once, on the first request that is actually sent; it stays loaded until the process ends.
#pragma once

#include <string>

#include "common/error.h"
#include "outbound/transport_abi.h"

namespace pavlet::webclient {

// The module's file name.
inline constexpr char kTransportModuleName[] = "pavlet-transport.so";

// The module's functions, loaded from the folder of /proc/self/exe on the first call. Every
// call gives the outcome of that first load; the error text names the file and the reason.
Result<const pavlet_transport_api*> LoadTransport();

// Loads the module at `path` (not cached), as LoadModuleEntry does. Errors: "transport module %s
// cannot be loaded: %s" (missing file, missing libraries), "transport module %s is not a transport
// module" (no entry point), "transport module %s has interface version %d, expected %d".
Result<const pavlet_transport_api*> LoadTransportFrom(const std::string& path);

}  // namespace pavlet::webclient
