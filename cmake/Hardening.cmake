# What Debian's "hardening=+all" gives, for every target: the plug-in runs as root on every
# managed machine and parses what comes from the network. A sanitized build leaves FORTIFY out,
# since the sanitizers check the same calls in their own way, and so does the unoptimised
# coverage build, where it has no effect.
add_library(pavlet_hardening INTERFACE)
target_compile_options(pavlet_hardening INTERFACE -fstack-protector-strong -fstack-clash-protection)
# Protection of indirect branches and returns has a flag of its own on each architecture (the one
# of x86 is an error on arm64 and the other way round); an architecture with neither goes without.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64|i[3-6]86)$")
  target_compile_options(pavlet_hardening INTERFACE -fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  target_compile_options(pavlet_hardening INTERFACE -mbranch-protection=standard)
endif()
if(NOT PAVLET_SANITIZE AND NOT PAVLET_COVERAGE)
  target_compile_options(pavlet_hardening INTERFACE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
endif()
# Full RELRO: every relocation is done at start and the tables are then sealed read-only.
target_link_options(pavlet_hardening INTERFACE -Wl,-z,relro -Wl,-z,now)
