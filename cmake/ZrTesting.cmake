include(GoogleTest)

# zr_add_test_suite(<name> SOURCES ... LIBS ... [THREADED])
# One GoogleTest executable per suite. THREADED marks suites whose tests start
# threads; `make tsan` runs exactly those under ThreadSanitizer. Every suite
# links the shared helpers of tests/support.
function(zr_add_test_suite name)
  cmake_parse_arguments(ARG "THREADED" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zr_test_support GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # One label per suite: a list would not survive gtest_discover_tests.
  set(labels unit)
  if(ARG_THREADED)
    set(labels threaded)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${labels}"
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${name}.")
endfunction()
