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
# every .cpp except tests (*_test.cpp), benchmarks and the twins and tools of
# other platforms (*_win.cpp, *_win_tool.cpp).
function(tavrin_sources out dir)
  file(GLOB all CONFIGURE_DEPENDS "${dir}/*.cpp")
  list(FILTER all EXCLUDE REGEX "_(test|win|bench|win_tool)\\.cpp$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# The headers every test file parses first: the test frameworks' and the
# standard library's. They dominate the compile time of a test file.
set(tavrin_test_headers <gmock/gmock.h> <gtest/gtest.h> <filesystem> <string> <vector> <expected>
  <variant> <optional> <chrono> <thread> <functional> <map> <memory>)

# tavrin_tests(<name> <dir> [<dir>...] LIBS ... [HEADERS ...]) builds one test
# program from the folders' *_test.cpp files and registers every test case
# with CTest. The test headers are precompiled once for every program that
# names no HEADERS of its own; one that does (the Qt ones, whose code is
# position-independent) precompiles them with its own.
function(tavrin_tests name dir)
  if(NOT TAVRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
  set(globs "")
  foreach(folder ${dir} ${ARG_UNPARSED_ARGUMENTS})
    list(APPEND globs "${folder}/*_test.cpp")
  endforeach()
  file(GLOB tests CONFIGURE_DEPENDS ${globs})
  # The Windows twins' tests run under Wine (cmake/windows_subset.cmake).
  list(FILTER tests EXCLUDE REGEX "_win_test\\.cpp$")
  if(NOT tests)
    return()
  endif()
  add_executable(${name} ${tests})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  if(ARG_HEADERS)
    target_precompile_headers(${name} PRIVATE ${tavrin_test_headers} ${ARG_HEADERS})
  else()
    if(NOT TARGET tavrin_test_headers)
      set(source ${PROJECT_BINARY_DIR}/tavrin_test_headers.cpp)
      file(CONFIGURE OUTPUT ${source} CONTENT "")
      add_library(tavrin_test_headers OBJECT ${source})
      target_link_libraries(tavrin_test_headers PRIVATE GTest::gmock GTest::gtest)
      target_precompile_headers(tavrin_test_headers PRIVATE ${tavrin_test_headers})
    endif()
    target_precompile_headers(${name} REUSE_FROM tavrin_test_headers)
  endif()
  # The discovery splits every list it is given, so one ENVIRONMENT value
  # cannot carry two variables: the second one goes through its own property.
  # Listing the cases of a sanitized program on a busy machine can take longer
  # than the default five seconds.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES
      ENVIRONMENT "TAVRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      ENVIRONMENT_MODIFICATION "TAVRIN_SHARED_DIR=set:${TAVRIN_SHARED_DIR}")
endfunction()


# Layering. tavrin_layer(<target> [DIR <dir>]) records that the library
# <target> owns the sources of <dir> (relative to the project root). A file
# of a layer may include the headers of its own layer and of the layers its
# target links, directly or through them, and nothing else; the libraries it
# links must not lead back to it. tavrin_check_layers() checks both on every
# build (cmake/check_layers.cmake); tests and their helpers (*_test.cpp,
# *_test.h, *_testing.h, *_test_support.h) are exempt.
function(tavrin_layer target)
  cmake_parse_arguments(ARG "" "DIR" "" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY TAVRIN_LAYERS ${target})
  set_property(GLOBAL PROPERTY TAVRIN_LAYER_DIR_${target} "${ARG_DIR}")
endfunction()

# Called once at the end of the top-level CMakeLists, when every target is
# known: writes the layers with their declared links and adds the check.
function(tavrin_check_layers)
  get_property(layers GLOBAL PROPERTY TAVRIN_LAYERS)
  set(content "set(layers \"${layers}\")\n")
  set(checked_files "")
  foreach(layer ${layers})
    get_property(dir GLOBAL PROPERTY TAVRIN_LAYER_DIR_${layer})
    get_target_property(type ${layer} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${layer} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${layer} INTERFACE_LINK_LIBRARIES)
    set(deps "")
    foreach(link ${links} ${interface_links})
      if(link MATCHES "^\\$<LINK_ONLY:(.*)>$")
        set(link ${CMAKE_MATCH_1})
      endif()
      if(link IN_LIST layers AND NOT link IN_LIST deps)
        list(APPEND deps ${link})
      endif()
    endforeach()
    string(APPEND content "set(layer_${layer}_dir \"${dir}\")\nset(layer_${layer}_deps \"${deps}\")\n")
    if(dir)
      file(GLOB files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.h" "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
      list(APPEND checked_files ${files})
    endif()
  endforeach()
  set(layers_file ${PROJECT_BINARY_DIR}/layers.cmake)
  file(CONFIGURE OUTPUT ${layers_file} CONTENT "${content}")
  set(stamp ${PROJECT_BINARY_DIR}/layers.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYERS=${layers_file} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    DEPENDS ${layers_file} ${checked_files} ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    COMMENT "Checking that every include follows the declared layers"
    VERBATIM)
  add_custom_target(tavrin_layer_check ALL DEPENDS ${stamp})
  # Any build of a layer checks first, so an undeclared include fails it.
  foreach(layer ${layers})
    get_target_property(type ${layer} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      add_dependencies(${layer} tavrin_layer_check)
    endif()
  endforeach()
endfunction()
