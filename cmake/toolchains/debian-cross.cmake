# Shared part of the Debian cross toolchain files (debian-armhf.cmake, debian-s390x.cmake): Debian's cross
# compiler for DEBIAN_CROSS_TRIPLET, headers and libraries from a sysroot of that architecture's Debian packages,
# programs (protoc, pkg-config) from the build host, and the target's programs run through qemu-user.
#
#   cmake -S . -B build-cross-armhf --toolchain cmake/toolchains/debian-armhf.cmake -DCROSS_SYSROOT=/path/to/sysroot
#
# The sysroot holds the unpacked -dev packages of the target architecture with their dependencies (libc6-dev,
# libstdc++-12-dev, libprotobuf-dev, ...); tools/scripts/cross-tests.sh makes one.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR "${DEBIAN_CROSS_PROCESSOR}")

if(NOT CROSS_SYSROOT)
  set(CROSS_SYSROOT "$ENV{CROSS_SYSROOT}")
endif()
if(NOT IS_DIRECTORY "${CROSS_SYSROOT}/usr/lib/${DEBIAN_CROSS_TRIPLET}")
  message(FATAL_ERROR "Set CROSS_SYSROOT (environment or -DCROSS_SYSROOT=) to a sysroot of ${DEBIAN_CROSS_TRIPLET} "
                      "Debian packages")
endif()
# try_compile projects load this file again and need the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_SYSROOT)

set(CMAKE_C_COMPILER "${DEBIAN_CROSS_TRIPLET}-gcc")
set(CMAKE_CXX_COMPILER "${DEBIAN_CROSS_TRIPLET}-g++")
set(CMAKE_SYSROOT "${CROSS_SYSROOT}")

# Headers, libraries and CMake packages only from the sysroot; programs only from the host.
set(CMAKE_FIND_ROOT_PATH "${CROSS_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The host's pkg-config reads the target's .pc files and prefixes their paths with the sysroot.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CROSS_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR} "${CROSS_SYSROOT}/usr/lib/${DEBIAN_CROSS_TRIPLET}/pkgconfig:${CROSS_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# The target's own system directories, which pkg-config then leaves out of the flags it prints: named as
# -isystem, the sysroot's /usr/include would come before the compiler's own order of the C and C++ headers.
set(ENV{PKG_CONFIG_SYSTEM_INCLUDE_PATH} "${CROSS_SYSROOT}/usr/include")
set(ENV{PKG_CONFIG_SYSTEM_LIBRARY_PATH} "${CROSS_SYSROOT}/usr/lib/${DEBIAN_CROSS_TRIPLET}:${CROSS_SYSROOT}/lib/${DEBIAN_CROSS_TRIPLET}")

# Test discovery and ctest run the target's programs with the sysroot's dynamic loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR "${DEBIAN_CROSS_QEMU}" -L "${CROSS_SYSROOT}")
