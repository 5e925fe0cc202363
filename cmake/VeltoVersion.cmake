# velto_version_numbers(VERSION OUT)
# Sets OUT to the four numbers of VERSION, a text "a.b.c.d" whose parts are
# each 0 to 65535, written without leading zeros: the form a Windows version
# resource holds. Stops the configuration with an error naming VERSION when
# it is of any other form.
function(velto_version_numbers version out)
  set(part "(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?)")
  set(numbers)
  if(version MATCHES "^${part}\\.${part}\\.${part}\\.${part}$")
    set(numbers ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
  endif()
  foreach(number IN LISTS numbers)
    if(number GREATER 65535)
      set(numbers)
    endif()
  endforeach()
  if(NOT numbers)
    message(FATAL_ERROR "VELTO_VERSION is '${version}'; it must be four numbers a.b.c.d, "
      "each 0 to 65535 (e.g. 1.2.0.15)")
  endif()
  set(${out} ${numbers} PARENT_SCOPE)
endfunction()
