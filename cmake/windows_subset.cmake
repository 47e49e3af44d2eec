# The Windows build (cmake/mingw-w64-x86_64.cmake): what the update helper
# needs, and the tests that run under Wine. The platform layer takes its
# *_win.cpp twins in place of the *_posix.cpp files; the launcher, its
# screens and the network core are not built here.
add_compile_options(-Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
# GCC 12 warns wrongly about overlapping copies in libstdc++'s own
# `"text" + std::string` at -O2 and above.
add_compile_options(-Wno-restrict)
# Wide Windows calls only; windows.h without the rarely used parts and
# without its min and max macros; Windows 10 and later.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

include(cmake/Tavrin.cmake)
find_package(Threads REQUIRED)

# Platform: the portable sources and the Windows twins. Every Linux twin
# has its Windows twin: no facility of the platform layer is Linux-only.
set(platform_dir ${PROJECT_SOURCE_DIR}/platform)
tavrin_sources(platform_sources ${platform_dir})
set(linux_twins ${platform_sources})
list(FILTER linux_twins INCLUDE REGEX "_(posix|libsecret|x11)\\.cpp$")
list(FILTER platform_sources EXCLUDE REGEX "_(posix|libsecret|x11)\\.cpp$")
foreach(twin ${linux_twins})
  string(REGEX REPLACE "_(posix|libsecret|x11)\\.cpp$" "_win.cpp" windows_twin ${twin})
  if(NOT EXISTS ${windows_twin})
    message(FATAL_ERROR "${twin} has no Windows twin")
  endif()
endforeach()
file(GLOB platform_twins CONFIGURE_DEPENDS ${platform_dir}/*_win.cpp)
add_library(tavrin_platform STATIC ${platform_sources} ${platform_twins})
target_include_directories(tavrin_platform PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tavrin_platform PUBLIC Threads::Threads bcrypt shell32 ole32 uuid advapi32 ws2_32
  user32 gdi32)

tavrin_sources(json_sources ${PROJECT_SOURCE_DIR}/core/json)
add_library(tavrin_json STATIC ${json_sources})
target_link_libraries(tavrin_json PUBLIC tavrin_platform)

tavrin_sources(selfupdate_sources ${PROJECT_SOURCE_DIR}/core/selfupdate)
add_library(tavrin_selfupdate STATIC ${selfupdate_sources})
target_link_libraries(tavrin_selfupdate PUBLIC tavrin_platform tavrin_json)

# The update helper: a GUI-subsystem program (no console window ever opens
# for it) with its manifest (long paths) and version resources.
set(helper_dir ${PROJECT_SOURCE_DIR}/helper)
add_library(tavrin_update_helper STATIC ${helper_dir}/update_helper.cpp)
target_link_libraries(tavrin_update_helper PUBLIC tavrin_selfupdate)
configure_file(${helper_dir}/update_helper.rc.in ${PROJECT_BINARY_DIR}/update_helper.rc @ONLY)
set_source_files_properties(${PROJECT_BINARY_DIR}/update_helper.rc PROPERTIES
  OBJECT_DEPENDS ${helper_dir}/update_helper.manifest)
add_executable(tavrin-update-helper WIN32 ${helper_dir}/main.cpp ${PROJECT_BINARY_DIR}/update_helper.rc)
target_link_libraries(tavrin-update-helper PRIVATE tavrin_update_helper)

if(NOT TAVRIN_TESTS)
  return()
endif()
enable_testing()

# GoogleTest from Debian's sources: its libraries are built for Linux only.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_library(tavrin_update_helper_test_hooks STATIC ${helper_dir}/test_hooks.cpp)
target_link_libraries(tavrin_update_helper_test_hooks PUBLIC tavrin_update_helper)
add_executable(tavrin-update-helper-instrumented WIN32 ${helper_dir}/instrumented_main.cpp)
target_link_libraries(tavrin-update-helper-instrumented PRIVATE tavrin_update_helper_test_hooks)

add_executable(tavrin-fake-launcher ${PROJECT_SOURCE_DIR}/testing/fake_launcher/main.cpp)
target_link_libraries(tavrin-fake-launcher PRIVATE tavrin_selfupdate)
add_executable(tavrin-probe ${platform_dir}/probe_win_tool.cpp)
target_link_libraries(tavrin-probe PRIVATE tavrin_platform)

add_library(tavrin_testing STATIC ${PROJECT_SOURCE_DIR}/testing/temp_dir.cpp
                                  ${PROJECT_SOURCE_DIR}/testing/fake_clock.cpp
                                  ${PROJECT_SOURCE_DIR}/testing/raw_connection.cpp
                                  ${PROJECT_SOURCE_DIR}/testing/raw_connection_win.cpp
                                  ${PROJECT_SOURCE_DIR}/testing/wine_win.cpp)
target_include_directories(tavrin_testing PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tavrin_testing PUBLIC tavrin_platform GTest::gtest)

# One program per area, run whole under Wine: starting Wine once per test
# case would cost more than the tests. SKIP names the cases that cannot run
# under Wine, each with its reason beside the call. SHARDS splits a long
# program's cases into that many tests (gtest's sharding), which CTest runs
# side by side.
function(windows_tests name)
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;LIBS;SKIP" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tavrin_testing GTest::gmock GTest::gtest_main)
  set(filter)
  if(ARG_SKIP)
    list(JOIN ARG_SKIP ":" skipped)
    set(filter --gtest_filter=-${skipped})
  endif()
  if(NOT ARG_SHARDS)
    add_test(NAME ${name} COMMAND ${name} ${filter})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "TAVRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}_${shard} COMMAND ${name} ${filter})
    set_tests_properties(${name}_${shard} PROPERTIES ENVIRONMENT
      "TAVRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

windows_tests(platform_tests LIBS tavrin_platform
  SOURCES
  ${platform_dir}/clock_test.cpp ${platform_dir}/hex_ascii_test.cpp ${platform_dir}/utf8_test.cpp
  ${platform_dir}/os_error_test.cpp
  ${platform_dir}/credential_store_test.cpp ${platform_dir}/local_pipe_test.cpp
  ${platform_dir}/mapped_file_test.cpp ${platform_dir}/system_info_test.cpp ${platform_dir}/system_test.cpp
  ${platform_dir}/tcp_listener_test.cpp ${platform_dir}/native_window_test.cpp
  ${platform_dir}/native_window_win_test.cpp ${platform_dir}/platform_win_test.cpp
  ${platform_dir}/stop_signal_test.cpp)
target_compile_definitions(platform_tests PRIVATE
  TAVRIN_PROBE_PATH="$<TARGET_FILE:tavrin-probe>")
add_dependencies(platform_tests tavrin-probe)
# The credential cases run against the Credential Manager of the throw-away
# Wine prefix.
set_property(TEST platform_tests APPEND PROPERTY ENVIRONMENT "TAVRIN_KEYRING_TESTS=1")
# A stop that meets a sleep as it wakes, many times over: the sleep once
# missed such a stop now and then under Wine and slept on.
add_test(NAME stoppable_sleep_repeated
  COMMAND platform_tests --gtest_filter=RealClock.AStopEndsASleepUnderWay --gtest_repeat=200)
set_tests_properties(stoppable_sleep_repeated PROPERTIES TIMEOUT 120)

file(GLOB json_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/core/json/*_test.cpp)
windows_tests(json_tests LIBS tavrin_json SOURCES ${json_tests})

# Wine makes no symbolic links (std::filesystem reports "not implemented").
windows_tests(selfupdate_tests LIBS tavrin_selfupdate
  SKIP JoinReleasePath.RefusesALinkBelowTheBaseButNotAbove
       DroppedFiles.AnUnsafeOrLinkedPathFailsAndKeepsTheRecord
  SOURCES
  ${PROJECT_SOURCE_DIR}/core/selfupdate/records_test.cpp
  ${PROJECT_SOURCE_DIR}/core/selfupdate/record_files_test.cpp
  ${PROJECT_SOURCE_DIR}/core/selfupdate/launcher_listing_test.cpp
  ${PROJECT_SOURCE_DIR}/core/selfupdate/text_case_test.cpp
  ${PROJECT_SOURCE_DIR}/core/selfupdate/swap_test.cpp)

# Its scenarios start real processes, each a good part of a second under
# Wine: four shards run them side by side.
windows_tests(helper_tests SHARDS 4 LIBS tavrin_update_helper tavrin_update_helper_test_hooks SOURCES
  ${helper_dir}/helper_process_test.cpp ${helper_dir}/test_hooks_test.cpp
  ${helper_dir}/update_helper_win_test.cpp)
target_compile_definitions(helper_tests PRIVATE
  TAVRIN_UPDATE_HELPER_PATH="$<TARGET_FILE:tavrin-update-helper-instrumented>"
  TAVRIN_SHIPPED_HELPER_PATH="$<TARGET_FILE:tavrin-update-helper>"
  TAVRIN_FAKE_LAUNCHER_PATH="$<TARGET_FILE:tavrin-fake-launcher>")
add_dependencies(helper_tests tavrin-update-helper tavrin-update-helper-instrumented tavrin-fake-launcher)

# The retry rule (a header template over the platform layer) against a file
# held by another process or pending deletion.
windows_tests(file_retry_tests LIBS tavrin_platform SOURCES
  ${PROJECT_SOURCE_DIR}/core/base/file_retry_win_test.cpp)
target_compile_definitions(file_retry_tests PRIVATE TAVRIN_PROBE_PATH="$<TARGET_FILE:tavrin-probe>")
add_dependencies(file_retry_tests tavrin-probe)
