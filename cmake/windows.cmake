# Windows (MinGW-w64) specifics of the build, included from the top-level
# CMakeLists.txt before any target is made. Cross builds use the toolchain
# files in cmake/toolchains/ and run their tests through scripts/wine-run.

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZUCLR_WIN32_BITS 32)
  # The default 32-bit code computes doubles on the x87 stack with 80-bit
  # intermediates, which changes the rounding of some formula results. SSE2
  # arithmetic gives the same bytes as every other build; SSE2 is the
  # minimum processor for the 32-bit library.
  add_compile_options(-msse2 -mfpmath=sse)
else()
  set(ZUCLR_WIN32_BITS 64)
endif()

# windows.h without the min and max macros and the rarely used parts.
add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN)

# Static C++ runtime, libgcc and winpthreads: the DLLs and the test programs
# depend on system DLLs only.
add_link_options(-static)
# Libraries found by name are their static archives too (the system DLLs'
# import libraries are plain .a files).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# Dependencies built by scripts/build-windows-deps (GoogleTest, Little CMS,
# libtiff), one prefix per architecture inside the build folder.
set(ZUCLR_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH
    "Prefix holding the dependencies built for this Windows architecture")
# find_package, find_library and pkg-config (static forms, no host .pc
# files) all look there.
if(EXISTS "${ZUCLR_WINDOWS_DEPS}")
  list(PREPEND CMAKE_FIND_ROOT_PATH "${ZUCLR_WINDOWS_DEPS}")
  list(PREPEND CMAKE_PREFIX_PATH "${ZUCLR_WINDOWS_DEPS}")
  set(ENV{PKG_CONFIG_LIBDIR} "${ZUCLR_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(PKG_CONFIG_ARGN --static)
endif()

# Tests are listed when ctest runs (through Wine), not after each link.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/wine-run;${CMAKE_BINARY_DIR}/wine")
endif()

# Exports: the undecorated names of the .def file, with an import library
# that resolves the decorated __stdcall names of 32-bit callers.
function(zuclr_windows_exports target def)
  file(READ ${def} text)
  if(ZUCLR_WIN32_BITS EQUAL 64)
    string(REGEX REPLACE "@[0-9]+( |\n)" "\\1" text "${text}")
  endif()
  set(out ${CMAKE_BINARY_DIR}/generated/${target}.def)
  file(WRITE ${out}.tmp "${text}")
  configure_file(${out}.tmp ${out} COPYONLY)
  target_sources(${target} PRIVATE ${out})
  target_link_options(${target} PRIVATE -Wl,--kill-at)
  set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")
  # The import library made from the decorated list: imports by the plain
  # name, resolves _Name@N.
  set(implib ${CMAKE_BINARY_DIR}/lib/lib${target}.dll.a)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --kill-at --def ${out} --dllname $<TARGET_FILE_NAME:${target}>
            --output-lib ${implib}
    VERBATIM)
endfunction()

# The DLL forms of zukernel and zuclr.
macro(zuclr_windows_libraries)
  target_compile_definitions(zukernel PRIVATE ZUKERNEL_BUILDING_DLL)
  zuclr_windows_exports(zukernel ${CMAKE_SOURCE_DIR}/src/kernel/zukernel.def)
  target_compile_definitions(zuclr_objs PRIVATE ZUCLR_BUILDING_DLL)
  zuclr_windows_exports(zuclr ${CMAKE_SOURCE_DIR}/src/api/zuclr.def)
endmacro()
