# Writes build_info.cc: the build time in RFC 1123 form with a numeric zone, and the 40-hex
# source revision (40 zeros outside a git checkout).
string(TIMESTAMP build_time "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(sha "0000000000000000000000000000000000000000")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C "${SRC}" rev-parse HEAD
    OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0 AND out MATCHES "^[0-9a-f]+$")
    string(LENGTH "${out}" len)
    if(len EQUAL 40)
      set(sha "${out}")
    endif()
  endif()
endif()
file(WRITE "${OUT}.tmp" "// Generated at build time.\n#include \"app/build_info.h\"\n\nnamespace pavlet {\nconst BuildInfo kBuildInfo{\"${build_time}\", \"${sha}\"};\n}  // namespace pavlet\n")
file(RENAME "${OUT}.tmp" "${OUT}")
