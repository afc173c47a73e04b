# rg_library(NAME [SOURCES a.cpp ...] [HEADERS a.h ...] [DEPS target ...])
# One library of a folder, with explicit sources and headers: a folder may
# hold more than one layer, and scripts/check_includes reads these lists to
# tell which target a file belongs to. Without sources it is an interface
# library (headers only).
function(rg_library name)
  cmake_parse_arguments(RG "" "" "SOURCES;HEADERS;DEPS" ${ARGN})
  if(RG_SOURCES)
    add_library(${name} STATIC ${RG_SOURCES} ${RG_HEADERS})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${RG_DEPS})
  else()
    add_library(${name} INTERFACE ${RG_HEADERS})
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${RG_DEPS})
  endif()
endfunction()

# One GoogleTest executable per test folder, linked against the libraries given.
# SLOW: gtest name patterns of tests that take real time (live audio devices);
# they get the ctest label `slow` and skip themselves unless RG_SLOW_TESTS is
# set, so a plain `ctest` stays quick and `scripts/test` runs them on purpose.
function(rg_test name)
  cmake_parse_arguments(RG "" "" "DEPS;SLOW" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${RG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    RG_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    RG_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # NO_PRETTY_VALUES: parameters without a printer would put raw bytes
  # (pointers) into the test names.
  if(RG_SLOW)
    list(JOIN RG_SLOW ":" slow)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "-${slow}"
      PROPERTIES TIMEOUT 300)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "${slow}"
      PROPERTIES TIMEOUT 300 LABELS slow SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
  endif()
endfunction()
