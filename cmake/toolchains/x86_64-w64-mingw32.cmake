# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers. The posix
# thread model is needed for std::mutex and std::thread; the C++ runtime and
# winpthreads are linked statically so that the DLLs need only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ZUCLR_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
