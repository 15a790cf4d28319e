# Linux on s390x, cross-built with Debian's s390x-linux-gnu compilers.
set(VANTREL_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
