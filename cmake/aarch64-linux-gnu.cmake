# Linux on aarch64, cross-built with Debian's aarch64-linux-gnu compilers.
set(VANTREL_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
