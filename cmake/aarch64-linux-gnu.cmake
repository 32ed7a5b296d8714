# Cross build for arm64 on an amd64 Debian machine that has the arm64 architecture added to dpkg
# (scripts/setup.sh --cross-arm64): Debian's cross compilers, the :arm64 libraries and their
# pkg-config data in the multiarch folders, and the programs of the build (the test programs when
# CTest discovers and runs them) run by the user-mode emulator.
#   cmake -S . -B build-arm64 -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Headers are shared by both architectures in /usr/include; libraries and CMake package files are
# found in /usr/lib/aarch64-linux-gnu by this name.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE /usr/bin/aarch64-linux-gnu-pkg-config CACHE FILEPATH "arm64 pkg-config")
# The :arm64 libraries live in the machine's own root, beside its amd64 ones, and the arm64
# loader finds them there: the emulator's library root is /.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
