# What `cmake --install` puts into the Debian package (debian/rules): the executable and its two
# modules in the folder the agent runs the plug-in from. Nothing else goes there, so installing or
# upgrading never replaces a live configuration; documentation, the example, the manual page, the
# stripping and the debug package are debhelper's (debian/).

# The package's version is the version record of the build; the changelog must say the same.
string(JSON PAVLET_PACKAGE_VERSION GET "${PAVLET_VERSION_RESOURCE_JSON}" StringFileInfo
       ProductVersion)
if(PAVLET_EXPECTED_VERSION AND NOT PAVLET_EXPECTED_VERSION STREQUAL PAVLET_PACKAGE_VERSION)
  message(FATAL_ERROR "the changelog's version ${PAVLET_EXPECTED_VERSION} differs from the "
                      "version record ${PAVLET_PACKAGE_VERSION}")
endif()

install(TARGETS pavlet-plugin RUNTIME DESTINATION /opt/Korvane/plugin/pavlet)
# The modules are loaded, never run: no execute bit.
install(TARGETS pavlet-transport pavlet-patterns LIBRARY DESTINATION /opt/Korvane/plugin/pavlet
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
