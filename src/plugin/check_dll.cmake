cmake_minimum_required(VERSION 3.25)
# Fails the build when the DLL about to ship would not load, or not load everywhere the media
# player runs:
#  - it exports anything but winampVisGetHeader;
#  - it imports a DLL that is not part of the system, or a function that the oldest Windows
#    (OLDEST_WINDOWS, e.g. 5.1 for XP) lacks;
#  - its header asks for a later Windows than that, or names a subsystem other than the
#    Windows GUI (a console subsystem is a program's, not a plug-in's);
#  - it has no version block naming the product and VERSION;
#  - it still carries debug sections or a symbol table.
# Inputs: OBJDUMP, WINDRES, DLL, OLDEST_WINDOWS, VERSION (four numbers with dots).
foreach(input OBJDUMP WINDRES DLL OLDEST_WINDOWS VERSION)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "check_dll.cmake needs -D${input}=...")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()

# --- imported DLLs ---
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(allowed KERNEL32.DLL USER32.DLL GDI32.DLL WINMM.DLL SHELL32.DLL ADVAPI32.DLL MSVCRT.DLL
            DDRAW.DLL)
foreach(line ${imports})
  string(REPLACE "DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  string(TOUPPER "${name}" upper)
  if(NOT upper IN_LIST allowed)
    message(FATAL_ERROR "${DLL} imports ${name}, which is not a system DLL")
  endif()
endforeach()

# --- imported functions ---
# Functions that came with Vista or later and that runtimes or Win32 code reach for: on XP
# the loader refuses a DLL that imports any of them. GetTickCount64 came in through the
# POSIX-thread runtimes; the rest are their siblings (locks, condition variables, one-time
# initialisation, fiber storage, newer file, locale, registry and shell calls) and the
# checked "_s" functions, which XP's msvcrt.dll does not have.
set(after_xp
  GetTickCount64 GetSystemTimePreciseAsFileTime
  InitializeConditionVariable SleepConditionVariableCS SleepConditionVariableSRW
  WakeConditionVariable WakeAllConditionVariable
  InitializeSRWLock AcquireSRWLockExclusive AcquireSRWLockShared ReleaseSRWLockExclusive
  ReleaseSRWLockShared TryAcquireSRWLockExclusive TryAcquireSRWLockShared
  InitOnceInitialize InitOnceExecuteOnce InitOnceBeginInitialize InitOnceComplete
  InitializeCriticalSectionEx CreateEventExA CreateEventExW CreateMutexExA CreateMutexExW
  CreateSemaphoreExW WaitOnAddress WakeByAddressSingle WakeByAddressAll
  FlsAlloc FlsFree FlsGetValue FlsSetValue
  GetCurrentProcessorNumber GetThreadId GetProcessIdOfThread SetThreadDescription
  GetThreadDescription RaiseFailFastException GetErrorMode
  GetFinalPathNameByHandleA GetFinalPathNameByHandleW GetFileInformationByHandleEx
  SetFileInformationByHandle CreateSymbolicLinkA CreateSymbolicLinkW CreateFile2 CancelIoEx
  QueryFullProcessImageNameA QueryFullProcessImageNameW GetOverlappedResultEx
  CompareStringEx LCMapStringEx GetLocaleInfoEx LocaleNameToLCID LCIDToLocaleName
  GetUserDefaultLocaleName GetDynamicTimeZoneInformation
  RegGetValueA RegGetValueW RegDeleteKeyExA RegDeleteKeyExW RegSetKeyValueA RegSetKeyValueW
  RegDeleteTreeA RegDeleteTreeW RegCopyTreeA RegCopyTreeW
  SHGetKnownFolderPath SHCreateItemFromParsingName
  SetProcessDPIAware IsProcessDPIAware GetDpiForWindow GetDpiForSystem
  ChangeWindowMessageFilter ChangeWindowMessageFilterEx
  _get_errno _set_errno _set_invalid_parameter_handler _get_invalid_parameter_handler
  _get_output_format)
string(FIND "${dump}" "The Import Tables" imports_at)
string(FIND "${dump}" "The Export Tables" exports_at)
if(imports_at EQUAL -1 OR exports_at LESS imports_at)
  message(FATAL_ERROR "${DLL}: objdump shows no import tables before the export tables")
endif()
math(EXPR imports_length "${exports_at} - ${imports_at}")
string(SUBSTRING "${dump}" ${imports_at} ${imports_length} import_tables)
# Each imported function is a line of hint-table address, hint and name.
string(REGEX MATCHALL "\n[ \t]+[0-9a-fA-F]+[ \t]+[0-9a-fA-F]+[ \t]+[A-Za-z_][A-Za-z0-9_@]*"
       function_lines "${import_tables}")
set(functions)
foreach(line ${function_lines})
  string(REGEX REPLACE ".*[ \t]" "" function "${line}")
  list(APPEND functions ${function})
endforeach()
list(LENGTH functions function_count)
if(function_count LESS 10)
  message(FATAL_ERROR "${DLL}: only ${function_count} imported functions read; objdump's "
                      "layout has changed and this check would see nothing")
endif()
set(refused)
foreach(function ${functions})
  if(function IN_LIST after_xp OR function MATCHES "^_?[a-z0-9]+_s$")
    list(APPEND refused ${function})
  endif()
endforeach()
if(refused)
  message(FATAL_ERROR "${DLL} imports ${refused}, which Windows ${OLDEST_WINDOWS} lacks")
endif()

# --- header version fields ---
foreach(field OSystem Subsystem)
  string(REGEX MATCH "Major${field}Version[ \t]+([0-9]+)" _ "${dump}")
  set(major ${CMAKE_MATCH_1})
  string(REGEX MATCH "Minor${field}Version[ \t]+([0-9]+)" _ "${dump}")
  set(minor ${CMAKE_MATCH_1})
  if(major STREQUAL "" OR minor STREQUAL "")
    message(FATAL_ERROR "${DLL}: objdump shows no ${field} version")
  endif()
  if("${major}.${minor}" VERSION_GREATER OLDEST_WINDOWS)
    message(FATAL_ERROR "${DLL} asks for ${field} version ${major}.${minor}; "
                        "Windows ${OLDEST_WINDOWS} would refuse it")
  endif()
endforeach()

# --- subsystem ---
string(REGEX MATCH "\nSubsystem[ \t]+([0-9a-fA-F]+)" _ "${dump}")
if(CMAKE_MATCH_1 STREQUAL "")
  message(FATAL_ERROR "${DLL}: objdump shows no subsystem")
endif()
math(EXPR subsystem "0x${CMAKE_MATCH_1}")
if(NOT subsystem EQUAL 2)
  message(FATAL_ERROR "${DLL} names subsystem ${subsystem}, not the Windows GUI (2)")
endif()

# --- version block ---
execute_process(COMMAND ${WINDRES} --input-format=coff --output-format=rc -i ${DLL}
                OUTPUT_VARIABLE resources RESULT_VARIABLE failed ERROR_VARIABLE errors)
if(failed)
  string(STRIP "${errors}" errors)
  message(FATAL_ERROR "${DLL} has no version block: windres read no resources (${errors})")
endif()
string(REPLACE "." "[ ,]+" version_commas "${VERSION}")
string(REGEX REPLACE "\\.0$" "" short_version "${VERSION}")
string(REGEX REPLACE "\\.0$" "" short_version "${short_version}")
string(REPLACE "." "\\." version_dots "${VERSION}")
string(REPLACE "." "\\." short_dots "${short_version}")
set(wanted
  "VERSIONINFO"
  "FILEVERSION[ \t]+${version_commas}[ \t\r]*\n"
  "PRODUCTVERSION[ \t]+${version_commas}[ \t\r]*\n"
  "VALUE \"ProductName\", \"Tarvelo Visualizer\""
  "VALUE \"FileVersion\", \"${version_dots}\""
  "VALUE \"ProductVersion\", \"(${version_dots}|${short_dots})\""
  "VALUE \"FileDescription\", \"[^\"]+\""
  "VALUE \"OriginalFilename\", \"vis_tarvelo\\.dll\"")
foreach(pattern ${wanted})
  if(NOT resources MATCHES "${pattern}")
    message(FATAL_ERROR "${DLL} has no version block with ${pattern}")
  endif()
endforeach()

# --- stripped ---
execute_process(COMMAND ${OBJDUMP} -h -t ${DLL} OUTPUT_VARIABLE sections RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
string(REGEX MATCHALL "\n[ \t]*[0-9]+ \\.(debug|zdebug|stab)[A-Za-z_.]*" debug_sections
       "${sections}")
if(debug_sections)
  string(STRIP "${debug_sections}" debug_sections)
  message(FATAL_ERROR "${DLL} is not stripped: it has the sections ${debug_sections}")
endif()
if(NOT sections MATCHES "SYMBOL TABLE:[ \t\r\n]*no symbols")
  message(FATAL_ERROR "${DLL} is not stripped: it has a symbol table")
endif()

# --- exports ---
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" table_at)
if(table_at EQUAL -1)
  message(FATAL_ERROR "${DLL} has no export table")
endif()
string(SUBSTRING "${dump}" ${table_at} -1 table)
string(REGEX MATCHALL "\n[ \t]+\\[[ 0-9]+\\] [^\n]+" exports "${table}")
list(LENGTH exports count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${DLL} exports ${count} names, expected only winampVisGetHeader: ${exports}")
endif()
list(GET exports 0 only)
if(NOT only MATCHES "\\] winampVisGetHeader$")
  message(FATAL_ERROR "${DLL} exports ${only}, expected winampVisGetHeader")
endif()
message(STATUS "${DLL}: exports winampVisGetHeader only; ${function_count} imports from "
               "${imports}, none later than Windows ${OLDEST_WINDOWS}; version ${VERSION}; "
               "stripped")
