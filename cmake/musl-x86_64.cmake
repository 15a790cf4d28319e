# A fully static Linux build against musl (Debian's musl-tools), with g++'s
# own C++ headers over musl's C headers. The tool uses no part of the C++
# runtime library, so it links with the C driver and musl alone.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER g++)
set(musl_root /usr/lib/x86_64-linux-musl)
set(musl_include /usr/include/x86_64-linux-musl)
execute_process(COMMAND g++ -dumpversion OUTPUT_VARIABLE gxx_version OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND g++ -print-file-name=include OUTPUT_VARIABLE gcc_include
                OUTPUT_STRIP_TRAILING_WHITESPACE)
# libstdc++'s headers for GNU/Linux ask the C library for its version with
# __GLIBC_PREREQ; musl has no such macro, and no version of glibc to report.
set(CMAKE_CXX_FLAGS_INIT "-nostdinc \
-isystem /usr/include/c++/${gxx_version} \
-isystem /usr/include/x86_64-linux-gnu/c++/${gxx_version} \
-isystem ${musl_include} -isystem ${gcc_include} \
'-D__GLIBC_PREREQ(major, minor)=0'")
set(CMAKE_CXX_LINK_EXECUTABLE
    "musl-gcc <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_FIND_ROOT_PATH ${musl_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
