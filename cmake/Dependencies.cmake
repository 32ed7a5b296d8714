# Debian-installed dependencies only, linked dynamically so that Debian's security updates reach
# the plug-in. The C++ run-time and libgcc stay static (see the executable's link options).
find_package(nlohmann_json REQUIRED)
find_package(CLI11 REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
# AES-GCM and Base64 of the registration token: Nettle loads in a fraction of the time OpenSSL's
# libcrypto takes to load and set itself up, which every start of the plug-in would pay.
pkg_check_modules(PAVLET_NETTLE REQUIRED IMPORTED_TARGET nettle)
# Access control lists of the files and folders the trust check judges.
pkg_check_modules(PAVLET_ACL REQUIRED IMPORTED_TARGET libacl)

# Call stacks: Boost.Stacktrace in its header form over gcc's libbacktrace, which gcc ships only
# as a static library beside its own; a clang build asks gcc where it is.
set(PAVLET_GCC_DRIVER ${CMAKE_CXX_COMPILER})
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(PAVLET_GCC_DRIVER g++)
endif()
execute_process(COMMAND ${PAVLET_GCC_DRIVER} -print-file-name=libbacktrace.a
  OUTPUT_VARIABLE PAVLET_BACKTRACE_A OUTPUT_STRIP_TRAILING_WHITESPACE)

add_library(pavlet_deps INTERFACE)
# {fmt} in header-only mode: Debian ships no static libfmt.
target_compile_definitions(pavlet_deps INTERFACE FMT_HEADER_ONLY BOOST_STACKTRACE_USE_BACKTRACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Its header sits among gcc's own; searched last, so that clang's headers keep precedence.
  execute_process(COMMAND g++ -print-file-name=include
    OUTPUT_VARIABLE PAVLET_GCC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
  target_compile_options(pavlet_deps INTERFACE "SHELL:-idirafter ${PAVLET_GCC_INCLUDE}")
endif()
# Nettle, zlib and libacl are opened by their sonames on first use (src/common/system_library.h):
# their headers only, no link. The package names them as dependencies itself (debian/control).
target_include_directories(pavlet_deps INTERFACE ${PAVLET_NETTLE_INCLUDE_DIRS}
  ${PAVLET_ACL_INCLUDE_DIRS} ${ZLIB_INCLUDE_DIRS})
target_link_libraries(pavlet_deps INTERFACE
  nlohmann_json::nlohmann_json CLI11::CLI11
  ${PAVLET_BACKTRACE_A} ${CMAKE_DL_LIBS} Threads::Threads)
