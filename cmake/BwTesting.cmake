# bw_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [XVFB] [ALONE]
#             [NO_GTEST_MAIN] [DEPENDS <targets...>] [ENVIRONMENT <VAR=value...>])
# One executable per test file and one CTest entry each. Every run starts in a fresh working
# folder of its own (below build/testwork/<name>) so a test can write config.ini and run-time files
# without touching the source tree or the user's home.
# LABELS "sanitize": the sanitizer pass builds and runs this test again.
# XVFB: runs on an Xvfb display of its own with Mesa's software GL (anything that renders). Such tests
# run beside others: each has its own display and folders, and waits for what it judges however
# busy the machine is.
# ALONE: runs with no other test beside it, for a test that counts what happens in a span of time
# (updates per drawn frame, a command's repeats in a second), which a shared processor thins out.
# NO_GTEST_MAIN: the test brings its own main (Qt Test, or GoogleTest with a QApplication).
# QAPP_MAIN, QCOREAPP_MAIN: GoogleTest's main with a QApplication (tests/view/QtTestMain.cpp) or a
# QCoreApplication (tests/usb/UsbTestMain.cpp), each compiled once for every test that uses it.
# DEPENDS: targets built before the test (generated files, libraries it loads at run time).
# ENVIRONMENT: extra variables for the test's run.
function(bw_add_test)
  cmake_parse_arguments(T "XVFB;ALONE;NO_GTEST_MAIN;QAPP_MAIN;QCOREAPP_MAIN" "NAME" "SOURCES;LIBS;LABELS;DEPENDS;ENVIRONMENT" ${ARGN})
  if(BW_ONLY_SANITIZED_TESTS AND NOT "sanitize" IN_LIST T_LABELS)
    # Not built in the sanitizer pass; an empty target of the same name keeps a later
    # add_dependencies() on it valid.
    add_custom_target(${T_NAME})
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_property(GLOBAL APPEND PROPERTY BW_TEST_TARGETS ${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Qt5::Test)
  if(T_QAPP_MAIN)
    if(NOT TARGET bwqappmain)
      add_library(bwqappmain STATIC ${PROJECT_SOURCE_DIR}/tests/view/QtTestMain.cpp)
      target_link_libraries(bwqappmain PUBLIC Qt5::Widgets GTest::gtest)
    endif()
    target_link_libraries(${T_NAME} PRIVATE bwqappmain)
  elseif(T_QCOREAPP_MAIN)
    if(NOT TARGET bwqcoreappmain)
      add_library(bwqcoreappmain STATIC ${PROJECT_SOURCE_DIR}/tests/usb/UsbTestMain.cpp)
      target_link_libraries(bwqcoreappmain PUBLIC Qt5::Core GTest::gtest)
    endif()
    target_link_libraries(${T_NAME} PRIVATE bwqcoreappmain)
  elseif(NOT T_NO_GTEST_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  set(mode)
  if(T_XVFB)
    set(mode --xvfb)
  endif()
  add_test(NAME ${T_NAME}
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/run-test.sh ${CMAKE_BINARY_DIR}/testwork/${T_NAME} ${mode}
            $<TARGET_FILE:${T_NAME}>)
  set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT
    BW_SOURCE_DIR=${CMAKE_SOURCE_DIR} BW_BINARY_DIR=${CMAKE_BINARY_DIR} ${T_ENVIRONMENT})
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_ALONE)
    set_tests_properties(${T_NAME} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# bw_add_fuzzer(NAME <name> SOURCES <files...> LIBS <targets...> [CORPUS <dir>] [SECONDS <n>]
#               [MAX_LEN <bytes>])
# A libFuzzer target (clang, with ASan and UBSan), and a CTest entry that runs it for a bounded
# few seconds over its seed corpus. MAX_LEN: the longest input tried (libFuzzer's default is the
# largest seed, at least 4096 bytes). Only built when BW_FUZZ is on.
function(bw_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS;SECONDS;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 10)
  endif()
  add_executable(${F_NAME} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/FuzzOptions.cpp)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY BW_TEST_TARGETS ${F_NAME})
  set(work ${CMAKE_BINARY_DIR}/testwork/${F_NAME})
  # One string: inside the bash command line a CMake list's ";" would end the command.
  set(args "-max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1")
  if(F_MAX_LEN)
    string(APPEND args " -max_len=${F_MAX_LEN}")
  endif()
  if(F_CORPUS)
    # The seed corpus is copied so the run never writes into the source tree.
    add_test(NAME ${F_NAME}
      COMMAND bash -c "rm -rf '${work}' && mkdir -p '${work}/corpus' && cp -r '${F_CORPUS}'/. '${work}/corpus/' && cd '${work}' && exec '$<TARGET_FILE:${F_NAME}>' ${args} corpus")
  else()
    add_test(NAME ${F_NAME}
      COMMAND bash -c "rm -rf '${work}' && mkdir -p '${work}/corpus' && cd '${work}' && exec '$<TARGET_FILE:${F_NAME}>' ${args} corpus")
  endif()
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz)
endfunction()

# Called once at the end of the top-level list: a target that builds exactly the tests.
function(bw_finish_tests)
  get_property(targets GLOBAL PROPERTY BW_TEST_TARGETS)
  if(targets)
    add_custom_target(bw_tests DEPENDS ${targets})
  else()
    add_custom_target(bw_tests)
  endif()
endfunction()
