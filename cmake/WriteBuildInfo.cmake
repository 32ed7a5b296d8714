# Writes build_info.cc: the build time in RFC 1123 form with a numeric zone (SOURCE_DATE_EPOCH
# when set: the changelog's time in a package build, the last commit's in the scripts' builds),
# and the 40-hex source revision: PAVLET_SOURCE_REVISION when set (a package built from a copy
# of the tree), else the checkout's, else 40 zeros.
string(TIMESTAMP build_time "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(sha "0000000000000000000000000000000000000000")
find_program(GIT git)
if("$ENV{PAVLET_SOURCE_REVISION}" MATCHES "^[0-9a-f]+$")
  string(LENGTH "$ENV{PAVLET_SOURCE_REVISION}" len)
  if(len EQUAL 40)
    set(sha "$ENV{PAVLET_SOURCE_REVISION}")
  endif()
elseif(GIT)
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
