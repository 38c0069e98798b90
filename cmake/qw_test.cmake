find_package(GTest REQUIRED)
include(GoogleTest)

# qw_test(NAME sources... LIBS libs...): one GoogleTest binary registered with CTest.
function(qw_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    # Two properties, because a list would be split on its way through test discovery.
    PROPERTIES ENVIRONMENT "QW_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
               ENVIRONMENT_MODIFICATION "QW_BINARY_DIR=set:${PROJECT_BINARY_DIR}")
endfunction()

# qw_fuzz(NAME sources... LIBS libs...): a libFuzzer target, built only with QW_FUZZ. scripts/test
# runs each for a bounded time, starting from tests/fuzz/corpus/NAME when that folder exists.
if(QW_FUZZ)
  add_custom_target(fuzz_targets)
endif()
function(qw_fuzz name)
  if(NOT QW_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_targets ${name})
endfunction()
