# The Windows forms of the tests that need the platform: the unload test
# loads zuclr.dll from the test programs' folder (DLLs and programs share
# bin/), the exports are read from the DLL's export table, and the record
# layouts are checked with this build's compiler.
target_compile_definitions(unload_test PRIVATE ZUCLR_LIBRARY_PATH="$<TARGET_FILE_NAME:zuclr>")
add_dependencies(unload_test zuclr)

add_test(NAME abi_layout_${ZUCLR_WIN32_BITS} COMMAND ${CMAKE_C_COMPILER} -std=c11 -fsyntax-only
         -I${CMAKE_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/api/layout${ZUCLR_WIN32_BITS}.c)

find_program(ZUCLR_OBJDUMP NAMES ${CMAKE_C_COMPILER_TARGET}-objdump ${ZUCLR_MINGW_TRIPLE}-objdump objdump)
foreach(lib zuclr zukernel)
  if(lib STREQUAL zuclr)
    set(name exports)
    set(def ${CMAKE_SOURCE_DIR}/src/api/zuclr.def)
  else()
    set(name exports_zukernel)
    set(def ${CMAKE_SOURCE_DIR}/src/kernel/zukernel.def)
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:${lib}> -DDEF=${def}
           -DOBJDUMP=${ZUCLR_OBJDUMP} -DBITS=${ZUCLR_WIN32_BITS}
           -DIMPLIB=$<TARGET_LINKER_FILE:${lib}> -DNM=${CMAKE_NM}
           -P ${CMAKE_CURRENT_SOURCE_DIR}/api/check_exports_windows.cmake)
endforeach()

# Little CMS and libtiff as built by scripts/build-windows-deps, found the
# way the library finds them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZUCLR_WIN_LCMS2 REQUIRED IMPORTED_TARGET lcms2)
find_package(TIFF REQUIRED)
add_executable(deps_test ${CMAKE_CURRENT_SOURCE_DIR}/platform/deps_test.cpp)
target_link_libraries(deps_test PRIVATE zuclr_test_support PkgConfig::ZUCLR_WIN_LCMS2 TIFF::TIFF)
gtest_discover_tests(deps_test)

# A C program compiled with the public header and linked with the import
# library (decorated __stdcall names on 32-bit) loads zuclr.dll, whose
# DllMain builds the tables the lossless CMYK round trip needs.
add_test(NAME demo_through_import_library COMMAND zuclr_demo .
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(demo_through_import_library PROPERTIES
  PASS_REGULAR_EXPRESSION "CMYK -> RGB: 0 bytes differ.*handles freed: yes")
