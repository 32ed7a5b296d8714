# The pattern module: the only part of the plug-in linked with RE2, and with it the shared C++
# run-time. It is loaded when a route template first needs a regular expression, from the folder
# of the running program, so it is placed beside the executable, the test programs and the fuzz
# targets.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PAVLET_RE2 REQUIRED IMPORTED_TARGET re2)

add_library(pavlet-patterns MODULE src/protocol/re2_pattern_module.cc)
target_include_directories(pavlet-patterns PRIVATE src)
target_link_libraries(pavlet-patterns PRIVATE pavlet_warnings pavlet_hardening PkgConfig::PAVLET_RE2)
target_compile_options(pavlet-patterns PRIVATE -fvisibility=hidden)
target_link_options(pavlet-patterns PRIVATE -Wl,--as-needed)
# A sanitized module takes its sanitizer run-time from the program that loads it.
if(NOT PAVLET_SANITIZE)
  target_link_options(pavlet-patterns PRIVATE -Wl,-z,defs)
endif()
set_target_properties(pavlet-patterns PROPERTIES
  PREFIX "" SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
set(pavlet_patterns_copies tests)
if(PAVLET_FUZZ)
  list(APPEND pavlet_patterns_copies fuzz)
endif()
foreach(folder ${pavlet_patterns_copies})
  add_custom_command(TARGET pavlet-patterns POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/${folder}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:pavlet-patterns>"
            "${CMAKE_BINARY_DIR}/${folder}/"
    VERBATIM)
endforeach()
add_dependencies(pavlet-plugin pavlet-patterns)
