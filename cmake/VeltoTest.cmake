# velto_add_test(NAME SOURCES file... [LIBS lib...])
# Builds one GoogleTest program and registers it with CTest. On Windows builds
# CTest runs it through tools/wine-run; the i686 build compiles its tests but
# registers none, since this machine cannot execute 32-bit code.
if(WIN32 AND CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(VELTO_RUN_TESTS OFF)
else()
  set(VELTO_RUN_TESTS ON)
endif()

if(NOT TARGET GTest::gtest_main)
  add_library(GTest::gtest_main ALIAS gtest_main)
  add_library(GTest::gmock ALIAS gmock)
endif()

function(velto_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  if(VELTO_RUN_TESTS)
    add_test(NAME ${name} COMMAND ${name})
  endif()
endfunction()
