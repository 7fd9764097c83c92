# The shared library exports exactly the nine entry points.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [TtDdBbRrVvWwiu] [^\n]+" lines "${out}")
set(names "")
foreach(l IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-f]+ . " "" n "${l}")
  # A sanitizer build also exports the type information of function types
  # that clang's function-call checks emit.
  if(SANITIZED AND n MATCHES "^_ZT[IS]F")
    continue()
  endif()
  list(APPEND names ${n})
endforeach()
list(SORT names)
set(expected Zu_ClrConvert Zu_ClrConvertDirect Zu_ClrConvertDirectToBitmap Zu_ClrConvertToBitmap
    Zu_ClrDlg Zu_ClrFree Zu_ClrInit Zu_ClrIsValid Zu_ClrSetConversionParams)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}")
endif()
