# Compiler warnings for every target of the project; errors when WARNINGS_AS_ERRORS is on (CI).
add_library(pavlet_warnings INTERFACE)
target_compile_options(pavlet_warnings INTERFACE
  -Wall -Wextra -pedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wimplicit-fallthrough -Wformat=2)
option(WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
if(WARNINGS_AS_ERRORS)
  target_compile_options(pavlet_warnings INTERFACE -Werror)
endif()
