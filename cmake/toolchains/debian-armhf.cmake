# 32-bit little-endian ARM (hard float) with Debian's cross compiler; see debian-cross.cmake.
set(DEBIAN_CROSS_TRIPLET arm-linux-gnueabihf)
set(DEBIAN_CROSS_PROCESSOR arm)
set(DEBIAN_CROSS_QEMU qemu-arm-static)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
