# Cross build for 32-bit Windows with Debian's MinGW-w64 compilers. The posix
# thread model is needed for std::mutex and std::thread; the C++ runtime and
# winpthreads are linked statically so that the DLLs need only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZUCLR_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
