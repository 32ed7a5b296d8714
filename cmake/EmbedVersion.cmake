# Compiles the version-resource JSON into the library, with the copyright text of the build
# setting PAVLET_COPYRIGHT filled in. Runs at configure time; editing the JSON re-runs it.
set(PAVLET_VERSION_RESOURCE "${CMAKE_SOURCE_DIR}/src/app/version_resource.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PAVLET_VERSION_RESOURCE}")
file(READ "${PAVLET_VERSION_RESOURCE}" PAVLET_VERSION_RESOURCE_JSON)

# The copyright goes inside a JSON text.
string(REPLACE "\\" "\\\\" pavlet_copyright_json "${PAVLET_COPYRIGHT}")
string(REPLACE "\"" "\\\"" pavlet_copyright_json "${pavlet_copyright_json}")
string(REPLACE "@PAVLET_COPYRIGHT@" "${pavlet_copyright_json}" PAVLET_VERSION_RESOURCE_JSON
       "${PAVLET_VERSION_RESOURCE_JSON}")

# configure_file rewrites the source only when its text changes.
configure_file("${CMAKE_SOURCE_DIR}/cmake/version_resource.cc.in"
               "${CMAKE_BINARY_DIR}/generated/version_resource.cc" @ONLY)
target_sources(pavlet PRIVATE "${CMAKE_BINARY_DIR}/generated/version_resource.cc")
