# pavlet-standin: stand-in services (token service, web post pages) and the key and token tools
# used by the end-to-end tests, the demo and the benchmark. Placed at the top of the build folder.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(PkgConfig REQUIRED)
# Debian builds cpp-httplib as a shared library.
pkg_check_modules(PAVLET_STANDIN_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_executable(pavlet-standin tools/standin/standin.cc)
# Linked with the shared libcrypto that cpp-httplib itself uses.
target_link_libraries(pavlet-standin PRIVATE pavlet_warnings PkgConfig::PAVLET_STANDIN_HTTPLIB
  OpenSSL::Crypto nlohmann_json::nlohmann_json CLI11::CLI11 Threads::Threads)
set_target_properties(pavlet-standin PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
# A stand-in, never shipped: it needs neither full optimisation nor full debug information, which
# cost most of its build time (cpp-httplib, CLI11 and the JSON library in one file).
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  target_compile_options(pavlet-standin PRIVATE -Og -g1)
endif()
