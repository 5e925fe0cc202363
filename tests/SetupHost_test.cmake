# The check of SETUP_HOST: the hosts that setup.exe fetches from as written
# pass, every other one is refused with its reason; and the configure of the
# source tree stops with it on such a host before it builds anything.
#
#   cmake [-DCONFIGURE_IN=FOLDER] -P SetupHost_test.cmake   runs the table (and,
#                                     with FOLDER, one configure there)
# The policies of the source tree's CMake: the table's empty text stays an element.
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/VeltoHost.cmake)

string(REPEAT "a" 63 label63)
string(REPEAT "b" 61 label61)
set(name253 "${label63}.${label63}.${label63}.${label61}")

# text, then "accepted" or the reason that the refusal gives
set(cases
  "dist.tessmar.example" "accepted"
  "127.0.0.1:18080" "accepted"
  "https://dl.example.com" "accepted"
  "HTTPS://DL.Example.COM:443" "accepted"
  "Http://localhost" "accepted"
  "http://10.0.0.1:1" "accepted"
  "host:65535" "accepted"
  "host:08080" "accepted"
  "xn--bcher-kva.example" "accepted"
  "255.255.255.255" "accepted"
  "${name253}" "accepted"
  "ftp://dist.example" "the scheme 'ftp' is neither http nor https"
  "htps://dist.example" "the scheme 'htps' is neither http nor https"
  "://dist.example" "the scheme '' is neither http nor https"
  "https://dist.example:99999" "the port 99999 is not from 1 to 65535"
  "dist.example:65536" "the port 65536 is not from 1 to 65535"
  "dist.example:0" "the port 0 is not from 1 to 65535"
  "dist.example:123456789012345678901234567890" "the port 123456789012345678901234567890 is not from 1 to 65535"
  "dist.example:" "the port '' is not a number"
  "dist.example:80x" "the port '80x' is not a number"
  "dist.example:-1" "the port '-1' is not a number"
  "dist.example/mirror" "it holds a path ('/mirror')"
  "https://dist.example/" "it holds a path ('/')"
  "https://dist.example:8080/velto" "it holds a path ('/velto')"
  "dist.example?x=1" "it holds a query or a fragment"
  "dist.example#top" "it holds a query or a fragment"
  "user:secret@dist.example" "it holds credentials"
  "https://user@dist.example" "it holds credentials"
  "" "the host is empty"
  "https://" "the host is empty"
  ":8080" "the host is empty"
  "[::1]:8080" "an IPv6 address is not taken"
  "dist example" "the host 'dist example' is no host name"
  "-dist.example" "the host '-dist.example' is no host name"
  "dist-.example" "the host 'dist-.example' is no host name"
  "dist..example" "the host 'dist..example' is no host name"
  "dist.example." "the host 'dist.example.' is no host name"
  "dist_1.example" "the host 'dist_1.example' is no host name"
  "x${name253}" "the host 'x${name253}' is no host name"
  "${label63}a.example" "the host '${label63}a.example' has a label longer than 63 characters"
  "256.1.1.1" "the host '256.1.1.1' is no IPv4 address"
  "1.2.3" "the host '1.2.3' is no IPv4 address"
  "01.2.3.4" "the host '01.2.3.4' is no IPv4 address")
set(failed 0)
while(cases)
  list(POP_FRONT cases text expected)
  velto_setup_host_fault("${text}" reason)
  if(expected STREQUAL "accepted")
    if(reason)
      message(SEND_ERROR "'${text}' was refused: ${reason}")
      set(failed 1)
    endif()
  else()
    string(FIND "${reason}" "${expected}" at)
    if(NOT at EQUAL 0)
      message(SEND_ERROR "'${text}' was not refused with '${expected}': '${reason}'")
      set(failed 1)
    endif()
  endif()
endwhile()

# The configure of the source tree makes the same check before anything else
# is done for the build.
if(DEFINED CONFIGURE_IN)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/.. -B ${CONFIGURE_IN}
                          -DSETUP_HOST=ftp://dist.example
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " flat "${output}")
  if(result EQUAL 0 OR NOT flat MATCHES "SETUP_HOST is 'ftp://dist.example': the scheme 'ftp' is neither")
    message(SEND_ERROR "the configure took SETUP_HOST=ftp://dist.example: ${output}")
    set(failed 1)
  endif()
endif()
if(failed)
  message(FATAL_ERROR "the check of SETUP_HOST failed")
endif()
