# Public conformance data beside the project (read-only, never copied in). It
# lives at ../shared beside the checkout; /work/shared serves checkouts made
# elsewhere on the build machines.
set(shared_default "${PROJECT_SOURCE_DIR}/../shared")
if(NOT EXISTS "${shared_default}/testdata" AND EXISTS "/work/shared/testdata")
  set(shared_default "/work/shared")
endif()
set(TAVRIN_SHARED_DIR "${shared_default}" CACHE PATH
    "Folder holding testdata/ with the URL and Ed25519 conformance suites")

# Small helpers so each folder's CMakeLists stays a few lines long.
#
# tavrin_sources(<out-var> <dir>) collects the library sources of one folder:
# every .cpp except tests (*_test.cpp), benchmarks and the twins of other
# platforms (*_win.cpp).
function(tavrin_sources out dir)
  file(GLOB all CONFIGURE_DEPENDS "${dir}/*.cpp")
  list(FILTER all EXCLUDE REGEX "_(test|win|bench)\\.cpp$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# tavrin_tests(<name> <dir> LIBS ...) builds one test program from the
# folder's *_test.cpp files and registers every test case with CTest.
function(tavrin_tests name dir)
  if(NOT TAVRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  if(NOT tests)
    return()
  endif()
  add_executable(${name} ${tests})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  # The test frameworks' headers dominate the compile time of test files.
  target_precompile_headers(${name} PRIVATE
    <gmock/gmock.h> <gtest/gtest.h> <filesystem> <string> <vector> <expected> <variant>
    <optional> <chrono> <thread> <functional> <map> <memory>)
  # The discovery splits every list it is given, so one ENVIRONMENT value
  # cannot carry two variables: the second one goes through its own property.
  # Listing the cases of a sanitized program on a busy machine can take longer
  # than the default five seconds.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES
      ENVIRONMENT "TAVRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      ENVIRONMENT_MODIFICATION "TAVRIN_SHARED_DIR=set:${TAVRIN_SHARED_DIR}")
endfunction()

