# 32-bit little-endian ARM (hard float) with Debian's cross compiler; see debian-cross.cmake.
set(DEBIAN_CROSS_TRIPLET arm-linux-gnueabihf)
set(DEBIAN_CROSS_PROCESSOR arm)
set(DEBIAN_CROSS_QEMU qemu-arm-static)
# Every object is built by the same compiler, so GCC's notes on the argument passing it changed in 7.1 concern
# nothing here.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
