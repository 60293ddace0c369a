# Cross-builds for 64-bit Windows with Debian's MinGW-w64 toolchain (posix threads).
# Everything links statically, so the binaries import only Windows system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# GCC may spill 32-byte vectors with aligned moves to a stack that Windows aligns to
# 16 bytes only; the assembler turns those moves into unaligned ones.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static")
    # Release binaries ship without their symbol tables, as Windows builds do.
    set(CMAKE_${kind}_LINKER_FLAGS_RELEASE_INIT "-s")
endforeach()

# The static libraries come from the MinGW sysroot and the dependency cache that
# scripts/build-windows.sh fills (KORVANTA_MINGW_DEPS, from the cache or the environment).
if(NOT KORVANTA_MINGW_DEPS AND DEFINED ENV{KORVANTA_MINGW_DEPS})
    set(KORVANTA_MINGW_DEPS "$ENV{KORVANTA_MINGW_DEPS}")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${KORVANTA_MINGW_DEPS})
set(ENV{PKG_CONFIG_LIBDIR} "${KORVANTA_MINGW_DEPS}/lib/pkgconfig:${KORVANTA_MINGW_DEPS}/share/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
