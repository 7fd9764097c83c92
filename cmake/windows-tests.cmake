# The Windows forms of the tests that need the platform: the unload test
# loads zuclr.dll from the test programs' folder (DLLs and programs share
# bin/), the exports are read from the DLL's export table, and the record
# layouts are checked with this build's compiler.
target_compile_definitions(unload_test PRIVATE ZUCLR_LIBRARY_PATH="$<TARGET_FILE_NAME:zuclr>")
add_dependencies(unload_test zuclr)

add_test(NAME abi_layout_${ZUCLR_WIN32_BITS} COMMAND ${CMAKE_C_COMPILER} -std=c11 -fsyntax-only
         -I${CMAKE_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/api/layout${ZUCLR_WIN32_BITS}.c)

find_program(ZUCLR_OBJDUMP NAMES ${CMAKE_C_COMPILER_TARGET}-objdump ${ZUCLR_MINGW_TRIPLE}-objdump objdump)
add_test(NAME exports COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:zuclr>
         -DOBJDUMP=${ZUCLR_OBJDUMP} -DBITS=${ZUCLR_WIN32_BITS}
         -DIMPLIB=$<TARGET_LINKER_FILE:zuclr> -DNM=${CMAKE_NM}
         -P ${CMAKE_CURRENT_SOURCE_DIR}/api/check_exports_windows.cmake)
