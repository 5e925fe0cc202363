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
  # The seal's public key becomes the bytes of a CryptoAPI key blob.
  if(VELTO_SEAL_KEY)
    velto_seal_key_blob(${VELTO_SEAL_KEY} VELTO_SEAL_KEY_BLOB_LITERAL)
    set(VELTO_SEALED 1)
  else()
    set(VELTO_SEAL_KEY_BLOB_LITERAL "\"\"")
    set(VELTO_SEALED 0)
  endif()
  set(folder ${CMAKE_BINARY_DIR}/settings/${target})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/Settings.h.in ${folder}/Settings.h @ONLY)
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${folder})
endfunction()
