include(${CMAKE_CURRENT_LIST_DIR}/SealKey.cmake)

# velto_settings(TARGET [NAME VALUE]...)
# Makes the interface library TARGET, whose users include "Settings.h": the
# build's settings (the cache variables that cmake/Settings.h.in names) as
# macros, each NAME given here set to VALUE instead. The header is written
# into a folder of TARGET's own in the build tree, so that the variants of a
# library that the tests build differ in their settings only.
function(velto_settings target)
  set(overrides ${ARGN})
  while(overrides)
    list(POP_FRONT overrides name value)
    set(${name} "${value}")
  endwhile()
  # The texts become C string literals.
  foreach(name SETUP_HOST VELTO_DEFAULT_USERNAME VELTO_DEFAULT_PASSWORD VELTO_VERSION)
    string(REPLACE "\\" "\\\\" text "${${name}}")
    string(REPLACE "\"" "\\\"" text "${text}")
    set(${name}_LITERAL "\"${text}\"")
  endforeach()
  set(folder ${CMAKE_BINARY_DIR}/settings/${target})
  file(MAKE_DIRECTORY ${folder})
  # The seal's public keys become the bytes of CryptoAPI key blobs and the
  # names by which a seal names them; a build without the next key has an
  # empty blob and name for it.
  if(VELTO_SEAL_KEY_NEXT AND NOT VELTO_SEAL_KEY)
    message(FATAL_ERROR "VELTO_SEAL_KEY_NEXT is given without VELTO_SEAL_KEY")
  endif()
  set(VELTO_SEALED 0)
  foreach(name VELTO_SEAL_KEY VELTO_SEAL_KEY_NEXT)
    set(${name}_BLOB_LITERAL "\"\"")
    set(${name}_NAME_LITERAL "\"\"")
    if(${name})
      velto_seal_key_blob(${${name}} ${name}_BLOB_LITERAL)
      velto_seal_key_name(${${name}} ${folder}/${name}.der ${name}_NAME_LITERAL)
      set(VELTO_SEALED 1)
    endif()
  endforeach()
  if(VELTO_SEAL_KEY_NEXT AND VELTO_SEAL_KEY_NAME_LITERAL STREQUAL VELTO_SEAL_KEY_NEXT_NAME_LITERAL)
    message(FATAL_ERROR "VELTO_SEAL_KEY_NEXT (${VELTO_SEAL_KEY_NEXT}) is the key of VELTO_SEAL_KEY")
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/Settings.h.in ${folder}/Settings.h @ONLY)
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${folder})
endfunction()
