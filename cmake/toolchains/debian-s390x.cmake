# 64-bit big-endian IBM Z with Debian's cross compiler; see debian-cross.cmake.
set(DEBIAN_CROSS_TRIPLET s390x-linux-gnu)
set(DEBIAN_CROSS_PROCESSOR s390x)
set(DEBIAN_CROSS_QEMU qemu-s390x-static)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
