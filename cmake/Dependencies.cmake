# Debian-installed dependencies only. Non-network libraries are linked statically: the plug-in
# is started once per task and dynamic loading dominates its start-up time.
find_package(nlohmann_json REQUIRED)
find_package(CLI11 REQUIRED)
find_package(Threads REQUIRED)

function(pavlet_find_static var name)
  find_library(${var} NAMES ${name} REQUIRED)
endfunction()
pavlet_find_static(PAVLET_CRYPTO_A libcrypto.a)
pavlet_find_static(PAVLET_Z_A libz.a)
pavlet_find_static(PAVLET_STACKTRACE_A libboost_stacktrace_backtrace.a)
# gcc ships libbacktrace.a beside its own libraries; a clang build asks gcc where they are.
set(PAVLET_GCC_DRIVER ${CMAKE_CXX_COMPILER})
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(PAVLET_GCC_DRIVER g++)
endif()
execute_process(COMMAND ${PAVLET_GCC_DRIVER} -print-file-name=libbacktrace.a
  OUTPUT_VARIABLE PAVLET_BACKTRACE_A OUTPUT_STRIP_TRAILING_WHITESPACE)

add_library(pavlet_deps INTERFACE)
# {fmt} in header-only mode: Debian ships no static libfmt.
target_compile_definitions(pavlet_deps INTERFACE FMT_HEADER_ONLY)
target_link_libraries(pavlet_deps INTERFACE
  nlohmann_json::nlohmann_json CLI11::CLI11
  ${PAVLET_STACKTRACE_A} ${PAVLET_BACKTRACE_A} ${PAVLET_CRYPTO_A} ${PAVLET_Z_A}
  ${CMAKE_DL_LIBS} Threads::Threads)
