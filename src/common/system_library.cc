#include "common/system_library.h"

#include <dlfcn.h>

#include "common/format.h"

namespace pavlet {

Error BindSystemLibrary(const char* soname, std::initializer_list<LibraryFunction> functions) {
  // RTLD_NOW as the program's own libraries are bound (immediate binding); RTLD_LOCAL keeps the
  // library's symbols out of the lookups of everything loaded after it.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return Errorf("library %s cannot be loaded: %s", soname, reason ? reason : "unknown reason");
  }
  for (const LibraryFunction& function : functions) {
    void* address = dlsym(library, function.name);
    if (address == nullptr) {
      return Errorf("library %s has no function %s", soname, function.name);
    }
    function.store(function.slot, address);
  }
  return Error();
}

}  // namespace pavlet
