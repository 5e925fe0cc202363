# velto_add_test(NAME [OWN_LOOPBACK] SOURCES file... [LIBS lib...])
# Builds one GoogleTest program and registers it with CTest. On Windows builds
# CTest runs it through tools/wine-run. The i686 build's tests run inside an
# emulated machine (velto_add_machine_tier), since this machine's kernel
# executes no 32-bit code. With OWN_LOOPBACK the program runs with a loopback
# interface of its own (tools/own-loopback), for a test that uses the fixed
# port of the build's setup.exe.
function(velto_add_test name)
  cmake_parse_arguments(T "OWN_LOOPBACK" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE velto_source_tree ${T_LIBS} GTest::gtest_main)
  if(T_OWN_LOOPBACK)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tools/own-loopback ${CMAKE_CROSSCOMPILING_EMULATOR}
                                  $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
endfunction()

# velto_add_e2e(NAME SCRIPT [CASE case] [PORT port] [ENVIRONMENT NAME=VALUE...])
# Registers the end-to-end test NAME: tests/e2e/SCRIPT run verbosely by
# VELTO_PYTHON3, only its test CASE when one is given, with the build folder in
# VELTO_BUILD, PORT (the loopback port of the build's setup.exe) in VELTO_PORT
# and the further variables of ENVIRONMENT. It runs with a loopback interface
# of its own (tools/own-loopback): the fixed ports that its servers listen on
# are its own, and any two such tests run side by side.
function(velto_add_e2e name script)
  cmake_parse_arguments(E "" "CASE;PORT" "ENVIRONMENT" ${ARGN})
  set(environment "VELTO_BUILD=${CMAKE_BINARY_DIR}")
  if(E_PORT)
    list(APPEND environment "VELTO_PORT=${E_PORT}")
  endif()
  list(APPEND environment ${E_ENVIRONMENT})
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tools/own-loopback ${VELTO_PYTHON3}
                                ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${script} -v ${E_CASE})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
endfunction()

# The tests registered so far in directory Dir and below it, into Out.
function(velto_registered_tests dir out)
  get_property(all DIRECTORY ${dir} PROPERTY TESTS)
  set(tests)
  foreach(test ${all})
    # Tests labelled "host" check the build tree itself and run on the host.
    get_test_property(${test} LABELS labels)
    if(NOT labels STREQUAL "host")
      list(APPEND tests ${test})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    velto_registered_tests(${subdirectory} below)
    list(APPEND tests ${below})
  endforeach()
  set(${out} ${tests} PARENT_SCOPE)
endfunction()

# velto_add_machine_tier(): called once every test is registered. The tests
# registered until then run, all of them and unchanged, by CTest inside the
# emulated i686-capable machines (the label-less tests of the build tree; those
# labelled "host", which check the build tree itself, stay on the host); the host
# gets, under the label "vm", the test i686_machine, which boots the machines
# once (tools/vm/run-tier), and one test i686/NAME per test NAME, which
# reports that test's outcome and output in the machine; and i686_elsewhere,
# the machine's quick tests over a second build tree under /tmp
# (tools/vm/check-elsewhere). The two may run side by side: only the making
# of the machine's cached image is one at a time.
function(velto_add_machine_tier)
  velto_registered_tests(${CMAKE_SOURCE_DIR} tests)
  add_test(NAME i686_machine COMMAND ${CMAKE_SOURCE_DIR}/tools/vm/run-tier ${CMAKE_BINARY_DIR})
  set_tests_properties(i686_machine PROPERTIES FIXTURES_SETUP i686_machine LABELS vm TIMEOUT 5400)
  add_test(NAME i686_elsewhere COMMAND ${CMAKE_SOURCE_DIR}/tools/vm/check-elsewhere ${CMAKE_SOURCE_DIR})
  set_tests_properties(i686_elsewhere PROPERTIES LABELS vm TIMEOUT 5400)
  foreach(test ${tests})
    add_test(NAME i686/${test}
             COMMAND ${CMAKE_SOURCE_DIR}/tools/vm/guest-result ${CMAKE_BINARY_DIR}/vm/results ${test})
    set_tests_properties(i686/${test} PROPERTIES FIXTURES_REQUIRED i686_machine LABELS vm
      SKIP_RETURN_CODE 77)
  endforeach()
endfunction()
