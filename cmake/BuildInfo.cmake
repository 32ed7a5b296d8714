# Build time and source revision, generated at every build into one small source file of the
# executable, so that nothing else recompiles or relinks for them.
set(PAVLET_BUILD_INFO_SOURCE "${CMAKE_BINARY_DIR}/generated/build_info.cc")
add_custom_target(pavlet_build_info
  BYPRODUCTS "${PAVLET_BUILD_INFO_SOURCE}"
  COMMAND ${CMAKE_COMMAND} -DOUT=${PAVLET_BUILD_INFO_SOURCE} -DSRC=${CMAKE_SOURCE_DIR}
          -P "${CMAKE_SOURCE_DIR}/cmake/WriteBuildInfo.cmake"
  VERBATIM)
