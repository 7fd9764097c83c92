# zuclr.dll exports exactly the nine entry points, by their plain names, and
# its import library resolves the names that callers compiled with the
# public header reference (_Name@N for 32-bit __stdcall).
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
# The name pointer table: lines "[   n] +base[   n] Name" (binutils 2.40)
# or "[n] Name" (older).
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(.*)" table "${out}")
string(REGEX REPLACE "\n[ \t]*\n.*" "" table "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[^ \t\n]+\n" raw "${table}\n")
set(names "")
foreach(n IN LISTS raw)
  string(STRIP "${n}" n)
  list(APPEND names ${n})
endforeach()
list(SORT names)
set(expected Zu_ClrConvert Zu_ClrConvertDirect Zu_ClrConvertDirectToBitmap Zu_ClrConvertToBitmap
    Zu_ClrDlg Zu_ClrFree Zu_ClrInit Zu_ClrIsValid Zu_ClrSetConversionParams)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}")
endif()

set(sizes Zu_ClrConvert@28 Zu_ClrConvertDirect@32 Zu_ClrConvertDirectToBitmap@32
    Zu_ClrConvertToBitmap@28 Zu_ClrDlg@16 Zu_ClrFree@4 Zu_ClrInit@16 Zu_ClrIsValid@4
    Zu_ClrSetConversionParams@8)
execute_process(COMMAND ${NM} ${IMPLIB} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${IMPLIB}")
endif()
foreach(s IN LISTS sizes)
  if(BITS EQUAL 32)
    set(sym "_${s}")
  else()
    string(REGEX REPLACE "@.*" "" sym "${s}")
  endif()
  if(NOT syms MATCHES " T ${sym}\n")
    message(FATAL_ERROR "import library lacks ${sym}")
  endif()
endforeach()
