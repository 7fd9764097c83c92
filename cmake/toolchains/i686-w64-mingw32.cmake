# Cross build for 32-bit Windows with Debian's MinGW-w64 compilers. The posix
# thread model is needed for std::mutex and std::thread; the C++ runtime and
# winpthreads are linked statically so that the DLLs need only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZUCLR_MINGW_TRIPLE i686-w64-mingw32)

set(CMAKE_C_COMPILER ${ZUCLR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZUCLR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_ASM_COMPILER ${ZUCLR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${ZUCLR_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${ZUCLR_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${ZUCLR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
