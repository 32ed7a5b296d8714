// Debian's shared libraries that only some requests need (Nettle for the registration token and
// Base64, zlib for the log's rotation, libacl for a file that carries an access list), opened on
// first use instead of at start. Linked at start, each is loaded and relocated for every request,
// and every symbol the program takes from the C library is looked up past it; Nettle alone
// resolves about 550 symbols of its own, most of the program's start-up.
//
// A library is opened by its soname, from the same folders and under the same rules as the
// libraries the dynamic loader opens at start (the system's, never the program's folder), so it
// is trusted as they are. Its functions are bound once, all together: a library that lacks one
// is an error and nothing of it is used.
#pragma once

#include <initializer_list>

#include "common/error.h"

namespace pavlet {

// One function to bind: the name the library exports, and how its address is stored.
struct LibraryFunction {
  const char* name;
  void* slot;
  void (*store)(void* slot, void* address);
};

// Opens the library `soname` (it stays open) and stores the address of every function in
// `functions`. An error names the library and the first function it lacks, or the loader's
// reason; the functions are then not to be called.
Error BindSystemLibrary(const char* soname, std::initializer_list<LibraryFunction> functions);

// `function`, a pointer of the type the library's header declares, bound to the exported
// `name`.
template <typename Function>
LibraryFunction Bind(const char* name, Function*& function) {
  return LibraryFunction{name, &function, [](void* slot, void* address) {
                           // POSIX makes dlsym's object pointer a function's address.
                           *static_cast<Function**>(slot) = reinterpret_cast<Function*>(address);
                         }};
}

}  // namespace pavlet

// The exported name of a library function whose header may rename it with a macro (Nettle's
// "gcm_aes128_set_key" is "nettle_gcm_aes128_set_key").
#define PAVLET_LIBRARY_NAME(function) PAVLET_LIBRARY_NAME_TEXT(function)
#define PAVLET_LIBRARY_NAME_TEXT(function) #function
