# Cross-builds for 64-bit ARM Linux (baseline ARMv8-A, whose NEON the 16-byte lane
# kernels use) with Debian's cross tool chain and Debian's arm64 libraries, installed
# beside the native ones through multiarch (scripts/build-arm64.sh installs them).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The build runs some of its own programs (the LV2 bundle's data is written by one), and
# ctest runs the arm64 tests, under user-mode emulation. Plain qemu-aarch64 finds the
# multiarch loader and libraries; -L /usr/aarch64-linux-gnu would pair the cross tool
# chain's loader with the multiarch libc, and no thread would ever start.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

# Headers and libraries: the cross tool chain's own, then the multiarch ones under
# /usr/lib/aarch64-linux-gnu (/usr/include is shared by every architecture).
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
