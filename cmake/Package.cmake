# The Debian packages: pavlet-plugin, the executable and its two modules together in the folder
# the agent runs the plug-in from, the example configuration and the README as documentation; and
# pavlet-plugin-dbgsym, the executable's debug information. No file in the plug-in's folder comes
# from the package besides the programs, so installing or upgrading it never replaces a live
# configuration. Built by scripts/package.sh with cpack.

# The package version is the version record of the build.
string(JSON PAVLET_PACKAGE_VERSION GET "${PAVLET_VERSION_RESOURCE_JSON}" StringFileInfo
       ProductVersion)
if(NOT PAVLET_PACKAGE_VERSION STREQUAL PROJECT_VERSION)
  message(WARNING "version record ${PAVLET_PACKAGE_VERSION} differs from the project version "
                  "${PROJECT_VERSION}; the package takes the version record")
endif()

set(PAVLET_PACKAGE_MAINTAINER "Korvane pavlet-plugin team <pavlet-plugin@korvane.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(PAVLET_INSTALL_DIR "opt/Korvane/plugin/pavlet")
set(PAVLET_DOC_DIR "usr/share/doc/pavlet-plugin")

# Everything belongs to pavlet-plugin but what names the debug package.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME plugin)

install(TARGETS pavlet-plugin RUNTIME DESTINATION "${PAVLET_INSTALL_DIR}")
# The executable is installed stripped, as Debian strips programs. Its debug information, which
# the call stacks of the log need for function names, source files and lines, is in
# pavlet-plugin-dbgsym under /usr/lib/debug/.build-id/, where the call-stack library finds it by
# the executable's build ID (kept: it is in ".note.gnu.build-id", not ".note").
install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PAVLET_INSTALL_DIR}/pavlet-plugin\" COMMAND_ERROR_IS_FATAL ANY)")
install(CODE "set(PAVLET_EXECUTABLE \"$<TARGET_FILE:pavlet-plugin>\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/package/debug_split.cmake\")" COMPONENT dbgsym)
# Debian's debug packages share the documentation of the package they belong to.
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
file(CREATE_LINK pavlet-plugin "${CMAKE_BINARY_DIR}/package/pavlet-plugin-dbgsym" SYMBOLIC)
install(FILES "${CMAKE_BINARY_DIR}/package/pavlet-plugin-dbgsym" DESTINATION "usr/share/doc"
        COMPONENT dbgsym)
# The modules are loaded, never run: no execute bit.
install(TARGETS pavlet-transport pavlet-patterns LIBRARY DESTINATION "${PAVLET_INSTALL_DIR}"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The modules have no debug information worth keeping.
foreach(module pavlet-transport.so pavlet-patterns.so)
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
    --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PAVLET_INSTALL_DIR}/${module}\")")
endforeach()

install(FILES README.md DESTINATION "${PAVLET_DOC_DIR}")
# The example of a real machine (the demo's template beside it has placeholders).
install(FILES examples/machine/pavlet_agent_plugin_cfg.json DESTINATION "${PAVLET_DOC_DIR}/examples")

# Debian wants a copyright file and a compressed changelog beside the documentation, and
# lintian's overrides of the checks that do not fit this package.
set(pavlet_package_dir "${CMAKE_BINARY_DIR}/package")
string(TIMESTAMP pavlet_package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
# The copyright file names the vendor and the year the package was made, which Debian asks for
# beside the copyright text of the build.
string(TIMESTAMP pavlet_package_year "%Y" UTC)
set(CPACK_PACKAGE_VENDOR Korvane)
configure_file(cmake/package/changelog.in "${pavlet_package_dir}/changelog" @ONLY)
configure_file(cmake/package/copyright.in "${pavlet_package_dir}/copyright" @ONLY)
execute_process(COMMAND gzip -9nf "${pavlet_package_dir}/changelog" COMMAND_ERROR_IS_FATAL ANY)
install(FILES "${pavlet_package_dir}/changelog.gz" "${pavlet_package_dir}/copyright"
        DESTINATION "${PAVLET_DOC_DIR}")
# The manual page, compressed as Debian keeps them.
file(COPY doc/pavlet-plugin.1 DESTINATION "${pavlet_package_dir}")
execute_process(COMMAND gzip -9nf "${pavlet_package_dir}/pavlet-plugin.1" COMMAND_ERROR_IS_FATAL ANY)
install(FILES "${pavlet_package_dir}/pavlet-plugin.1.gz" DESTINATION "usr/share/man/man1")
install(FILES cmake/package/lintian-overrides DESTINATION "usr/share/lintian/overrides"
        RENAME pavlet-plugin)

# cpack installs what is built; scripts/package.sh builds first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL plugin dbgsym)
set(CPACK_PACKAGE_NAME pavlet-plugin)
set(CPACK_PACKAGE_VERSION "${PAVLET_PACKAGE_VERSION}")
set(CPACK_PACKAGE_CONTACT "${PAVLET_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME pavlet-plugin)
# Each description's first line is its package's synopsis.
set(CPACK_DEBIAN_PLUGIN_DESCRIPTION "plug-in of the device-management agent for the Ostrel legacy agent
The device-management agent starts the plug-in once per task.
It installs and registers the Ostrel legacy agent with its data centre,
uninstalls it, gives a cloned machine a new registration ID and moves the
machine to another site.")
set(CPACK_DEBIAN_DBGSYM_PACKAGE_NAME pavlet-plugin-dbgsym)
set(CPACK_DEBIAN_DBGSYM_DESCRIPTION "debug symbols for pavlet-plugin
The debug information of the plug-in's executable, found by its build ID:
with it installed, the call stacks the plug-in logs name functions,
source files and lines.")
set(CPACK_DEBIAN_DBGSYM_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DBGSYM_PACKAGE_DEPENDS "pavlet-plugin (= ${PAVLET_PACKAGE_VERSION})")
set(CPACK_DEBIAN_DBGSYM_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PAVLET_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PLUGIN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# On purge, the plug-in's own run-time files go too (see the script).
set(CPACK_DEBIAN_PLUGIN_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/cmake/package/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
