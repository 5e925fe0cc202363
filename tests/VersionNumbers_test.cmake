# The check of VELTO_VERSION: the texts a version resource can hold pass and
# give their four numbers, every other one stops the configuration with an
# error that names it.
#
#   cmake -P VersionNumbers_test.cmake             runs the table
#   cmake -DVERSION=TEXT -P VersionNumbers_test.cmake   checks one text
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/VeltoVersion.cmake)

if(DEFINED VERSION)
  velto_version_numbers("${VERSION}" numbers)
  list(JOIN numbers "," numbers)
  message("numbers: ${numbers}")
  return()
endif()

# text | the numbers it gives, or "error"
set(cases
  "1.0.0.0|1,0,0,0"
  "65535.65535.65535.65535|65535,65535,65535,65535"
  "2.10.0.7|2,10,0,7"
  "1.0.0.65536|error"
  "99999.0.0.0|error"
  "100000.0.0.0|error"
  "1.0.0|error"
  "1.0.0.0.0|error"
  "1.0.0.x|error"
  "1.0.0.-1|error"
  "01.0.0.0|error"
  " 1.0.0.0|error"
  "|error")
set(failed 0)
foreach(case IN LISTS cases)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} text)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${case}" ${bar} -1 expected)
  execute_process(COMMAND ${CMAKE_COMMAND} "-DVERSION=${text}" -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "error")
    if(result EQUAL 0 OR NOT output MATCHES "VELTO_VERSION is '${text}'; it must be four numbers")
      message(SEND_ERROR "'${text}' was not refused: ${output}")
      set(failed 1)
    endif()
  elseif(NOT result EQUAL 0 OR NOT output MATCHES "numbers: ${expected}\n")
    message(SEND_ERROR "'${text}' should give ${expected}: ${output}")
    set(failed 1)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the check of VELTO_VERSION failed")
endif()
