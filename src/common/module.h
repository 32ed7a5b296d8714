// Loading the plug-in's own shared modules, which sit beside the running program. A module is
// loaded only when its job comes up, so that a process that never needs a module's libraries
// never pays for loading them.
#pragma once

#include <string>

#include "common/error.h"
#include "common/trust.h"

namespace pavlet {

// The folder of the running program, from /proc/self/exe.
std::string ProgramFolder();

// Loads the module at `path` and returns the address of its symbol `entry`. The module is
// opened after the trust check (see common/trust.h) and loaded from that descriptor; an unsafe
// one is refused with the trust check's error. `kind` names the module in the other errors:
// "<kind> module <path> cannot be loaded: <reason>" (missing file, missing libraries) and
// "<kind> module <path> is not a <kind> module" (no entry symbol). A loaded module stays loaded
// until the process ends, and so does a descriptor of its file, which keeps the name it was
// loaded by from coming back for another module.
Result<void*> LoadModuleEntry(const std::string& path, const char* kind, const char* entry);

// The same for a module already opened by the trust check (common/trust.h: OpenCheckedFile):
// what loads is that file, through /proc/self/fd, whatever its name points to by then.
Result<void*> LoadCheckedModule(const CheckedFile& file, const std::string& path, const char* kind,
                                const char* entry);

}  // namespace pavlet
