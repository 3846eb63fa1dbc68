include(GoogleTest)

# zr_add_test_suite(<name> SOURCES ... LIBS ... [THREADED] [QT_APP])
# One GoogleTest executable per suite. THREADED marks suites whose tests start
# threads; `make tsan` runs exactly those under ThreadSanitizer. QT_APP suites
# run inside a QApplication on the offscreen platform (tests/support's Qt
# main), with the sanitizer suppressions for Qt's and fontconfig's own leaks.
# Every suite links the shared helpers of tests/support.
function(zr_add_test_suite name)
  cmake_parse_arguments(ARG "THREADED;QT_APP" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set(main GTest::gtest_main)
  set(environment "")
  if(ARG_QT_APP)
    set(main zr_test_qt_main)
    # Two properties of one value each: a list would not survive
    # gtest_discover_tests either.
    set(environment ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zr_test_support GTest::gtest GTest::gmock ${main} Threads::Threads)
  # One label per suite: a list would not survive gtest_discover_tests.
  set(labels unit)
  if(ARG_THREADED)
    set(labels threaded)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${labels}" ${environment}
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${name}.")
endfunction()
