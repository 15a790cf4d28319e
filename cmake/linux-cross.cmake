# A cross build for another Linux processor with Debian's cross compilers.
# Included by a file per processor that sets VANTREL_TRIPLE, the name of
# Debian's cross compilers for it.
if(NOT VANTREL_TRIPLE)
  message(FATAL_ERROR "set VANTREL_TRIPLE, say aarch64-linux-gnu")
endif()
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${VANTREL_TRIPLE}")
set(CMAKE_CXX_COMPILER ${VANTREL_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${VANTREL_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
