#include "common/module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/descriptor.h"
#include "common/files.h"
#include "common/format.h"
#include "common/trust.h"

namespace pavlet {

std::string ProgramFolder() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string program(path, static_cast<std::size_t>(length));
  auto slash = program.rfind('/');
  return slash == 0 ? "/" : program.substr(0, slash);
}

Result<void*> LoadModuleEntry(const std::string& path, const char* kind, const char* entry) {
  // Loading runs the module's code as root: only a file nobody else could have changed, loaded
  // from the descriptor that was checked, so a file renamed over it meanwhile is not what loads.
  auto file = OpenCheckedFile(path);
  if (!file.ok()) {
    if (IsUnsafePath(file.err())) return file.err();
    return Errorf("%s module %s cannot be loaded: %v", kind, path, file.err());
  }
  return LoadCheckedModule(file.value(), path, kind, entry);
}

Result<void*> LoadCheckedModule(const CheckedFile& file, const std::string& path, const char* kind,
                                const char* entry) {
  // The loader knows a loaded module by the name it was opened with and hands the same module
  // back for that name: a "/proc/self/fd/N" whose number came free and went to another module's
  // descriptor would load the first module again. The name stays unique because the descriptor
  // behind it stays open for the life of the process, also when the module turns out not to be
  // one of its kind (it may stay loaded after dlclose).
  Descriptor kept(fcntl(file.fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!kept.valid()) {
    return Errorf("%s module %s cannot be loaded: %s", kind, path, ErrnoText(errno));
  }
  // RTLD_LOCAL keeps the module's libraries' symbols away from the rest of the process. Binding
  // lazily spares resolving every symbol of those libraries up front, which can cost more than
  // the job the module is loaded for.
  const std::string opened = Sprintf("/proc/self/fd/%d", kept.get());
  void* module = dlopen(opened.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    return Errorf("%s module %s cannot be loaded: %s", kind, path,
                  reason ? reason : "unknown reason");
  }
  kept.Release();  // for the life of the process, see above
  void* address = dlsym(module, entry);
  if (address == nullptr) {
    dlclose(module);
    return Errorf("%s module %s is not a %s module", kind, path, kind);
  }
  return address;
}

}  // namespace pavlet
