# The transport module: the only part of the plug-in linked with libcurl. It is loaded on the
# first outbound request from the folder of the running program, so it is placed beside the
# executable and beside the test programs.
# libcurl's GnuTLS build: one TLS library in the process (libcurl's own dependencies bring GnuTLS
# in any case); the module reads GnuTLS's verification status bits for the cause of a refused
# certificate.
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PAVLET_GNUTLS REQUIRED IMPORTED_TARGET gnutls)

add_library(pavlet-transport MODULE src/outbound/curl_transport_module.cc)
target_include_directories(pavlet-transport PRIVATE src)
target_link_libraries(pavlet-transport PRIVATE pavlet_warnings pavlet_hardening CURL::libcurl
  PkgConfig::PAVLET_GNUTLS)
target_compile_options(pavlet-transport PRIVATE -fvisibility=hidden -fno-exceptions -fno-rtti)
target_link_options(pavlet-transport PRIVATE -Wl,--as-needed -static-libgcc)
# A sanitized module takes its sanitizer run-time from the program that loads it.
if(NOT PAVLET_SANITIZE)
  target_link_options(pavlet-transport PRIVATE -Wl,-z,defs)
endif()
set_target_properties(pavlet-transport PROPERTIES
  PREFIX "" SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
add_custom_command(TARGET pavlet-transport POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/tests"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:pavlet-transport>"
          "${CMAKE_BINARY_DIR}/tests/"
  VERBATIM)
add_dependencies(pavlet-plugin pavlet-transport)
