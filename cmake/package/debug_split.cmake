# Run at install time (install(CODE) sets PAVLET_EXECUTABLE): the debug information of the
# executable goes where Debian's debug-symbol packages keep it,
# ${DESTDIR}${prefix}/usr/lib/debug/.build-id/<first two hex digits of the build ID>/<the rest>.debug,
# which debuggers read. The call-stack library (gcc's libbacktrace, linked in) looks for the same
# name under /usr/lib/debug/.debug/.build-id/ instead; a relative link there points to the file.
execute_process(COMMAND env LC_ALL=C readelf -n "${PAVLET_EXECUTABLE}"
                OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${PAVLET_EXECUTABLE} has no build ID")
endif()
set(debug_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/usr/lib/debug")
set(name "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
file(MAKE_DIRECTORY "${debug_root}/.build-id/${CMAKE_MATCH_1}"
                    "${debug_root}/.debug/.build-id/${CMAKE_MATCH_1}")
execute_process(COMMAND objcopy --only-keep-debug "${PAVLET_EXECUTABLE}"
                        "${debug_root}/.build-id/${name}"
                COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${debug_root}/.build-id/${name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CREATE_LINK "../../../.build-id/${name}" "${debug_root}/.debug/.build-id/${name}" SYMBOLIC)
