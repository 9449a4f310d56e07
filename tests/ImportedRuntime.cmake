# Fails unless the Windows program PROGRAM imports the C runtime RUNTIME (ucrt or msvcrt) and
# not the other, as OBJDUMP lists its imports.
#   cmake -DOBJDUMP=... -DPROGRAM=... -DRUNTIME=ucrt|msvcrt -P ImportedRuntime.cmake
execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed: ${result}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
string(TOLOWER "${imports}" imports)
set(imported "")
if(imports MATCHES "api-ms-win-crt-|ucrtbase")
    list(APPEND imported ucrt)
endif()
if(imports MATCHES "msvcrt")
    list(APPEND imported msvcrt)
endif()
if(NOT imported STREQUAL RUNTIME)
    message(FATAL_ERROR "The program should import ${RUNTIME} alone, but imports "
                        "'${imported}': ${imports}")
endif()
message(STATUS "The program imports ${RUNTIME} alone")
