# velto_sign(TARGET)
# With a signing key in the build's settings, every link of the Windows
# program TARGET is followed by its signing (tools/sign-setup): through the
# PKCS#12 file VELTO_SIGN_PKCS12, or through the key VELTO_SIGN_PKCS11_KEY
# of a PKCS#11 token (module VELTO_SIGN_PKCS11_MODULE, certificate chain
# VELTO_SIGN_CERTS). The password or PIN comes from the environment at build
# time only. Without a key the program stays unsigned.
function(velto_sign target)
  set(options)
  if(VELTO_SIGN_PKCS12)
    set(options --pkcs12 ${VELTO_SIGN_PKCS12})
    set(source ${VELTO_SIGN_PKCS12})
  elseif(VELTO_SIGN_PKCS11_KEY)
    # The URI's attributes are separated by semicolons, which must not split
    # it into list items.
    string(REPLACE ";" "\\;" key "${VELTO_SIGN_PKCS11_KEY}")
    set(options --pkcs11-module ${VELTO_SIGN_PKCS11_MODULE} --pkcs11-key "${key}" --certs ${VELTO_SIGN_CERTS})
    set(source "the token's key ${VELTO_SIGN_PKCS11_KEY}")
  else()
    return()
  endif()
  if(VELTO_SIGN_TIMESTAMP_URL)
    list(APPEND options --timestamp ${VELTO_SIGN_TIMESTAMP_URL})
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  find_program(VELTO_OSSLSIGNCODE osslsigncode REQUIRED)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env OSSLSIGNCODE=${VELTO_OSSLSIGNCODE}
            ${CMAKE_SOURCE_DIR}/tools/sign-setup $<TARGET_FILE:${target}> ${options}
    COMMENT "Signing ${name}${CMAKE_EXECUTABLE_SUFFIX} with ${source}"
    VERBATIM)
endfunction()

# One way of signing, given whole: the configure fails on a mix of the two or
# a PKCS#11 setting without the others.
if(VELTO_SIGN_PKCS12 AND (VELTO_SIGN_PKCS11_KEY OR VELTO_SIGN_PKCS11_MODULE OR VELTO_SIGN_CERTS))
  message(FATAL_ERROR "VELTO_SIGN_PKCS12 and the PKCS#11 settings (VELTO_SIGN_PKCS11_KEY, "
    "VELTO_SIGN_PKCS11_MODULE, VELTO_SIGN_CERTS) are given together: set one way of signing")
endif()
if((VELTO_SIGN_PKCS11_KEY OR VELTO_SIGN_PKCS11_MODULE OR VELTO_SIGN_CERTS) AND
   NOT (VELTO_SIGN_PKCS11_KEY AND VELTO_SIGN_PKCS11_MODULE AND VELTO_SIGN_CERTS))
  message(FATAL_ERROR "signing through a PKCS#11 token takes VELTO_SIGN_PKCS11_MODULE, VELTO_SIGN_PKCS11_KEY "
    "and VELTO_SIGN_CERTS together")
endif()
if(VELTO_SIGN_PKCS11_KEY AND NOT VELTO_SIGN_PKCS11_KEY MATCHES "^pkcs11:")
  message(FATAL_ERROR "VELTO_SIGN_PKCS11_KEY (${VELTO_SIGN_PKCS11_KEY}) is no pkcs11: URI")
endif()
