# Tests of check_layers.cmake, run by CTest:
#   cmake -DCHECK=<check_layers.cmake> -DLAYERS=<the build's layers.cmake>
#         -DWORK=<scratch folder> -DCASE=<name> -P check_layers_test.cmake
# Each case writes a few source files under WORK and runs the check on them,
# against a small made-up set of layers or against the project's own.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# write(<path> <included>...): a source file including the given headers.
function(write path)
  set(text "")
  foreach(included ${ARGN})
    string(APPEND text "#include \"${included}\"\n")
  endforeach()
  file(WRITE ${WORK}/tree/${path} "${text}")
endfunction()

# Three layers: low <- high, and side beside high on low.
function(toy_layers low_deps)
  file(WRITE ${WORK}/layers.cmake "set(layers \"low;high;side;umbrella\")
set(layer_low_dir \"low\")\nset(layer_low_deps \"${low_deps}\")
set(layer_high_dir \"high\")\nset(layer_high_deps \"low\")
set(layer_side_dir \"side\")\nset(layer_side_deps \"umbrella\")
set(layer_umbrella_dir \"\")\nset(layer_umbrella_deps \"low\")\n")
  set(layers_file ${WORK}/layers.cmake PARENT_SCOPE)
endfunction()

# expect(<layers file> PASS|FAIL [message fragment...])
function(expect layers_file outcome)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DLAYERS=${layers_file} -DSOURCE_DIR=${WORK}/tree -P ${CHECK}
    RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
  if(outcome STREQUAL "PASS" AND NOT result EQUAL 0)
    message(FATAL_ERROR "${CASE}: expected the check to pass:\n${output}")
  elseif(outcome STREQUAL "FAIL" AND result EQUAL 0)
    message(FATAL_ERROR "${CASE}: expected the check to fail")
  endif()
  foreach(fragment ${ARGN})
    string(FIND "${output}" "${fragment}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${CASE}: \"${fragment}\" missing from:\n${output}")
    endif()
  endforeach()
endfunction()

if(CASE STREQUAL "DeclaredIncludesPass")
  toy_layers("")
  write(low/a.h)
  write(low/a.cpp low/a.h)
  write(high/b.h low/a.h)
  write(high/b.cpp high/b.h low/a.h elsewhere/x.h)
  # Through the umbrella, which has no folder of its own.
  write(side/c.cpp low/a.h)
  # Tests and their helpers may include anything.
  write(low/a_test.cpp high/b.h)
  write(low/a_testing.h high/b.h)
  expect(${layers_file} PASS)
elseif(CASE STREQUAL "UpwardIncludeFails")
  toy_layers("")
  write(high/b.h)
  write(low/a.cpp high/b.h)
  expect(${layers_file} FAIL "low/a.cpp includes high/b.h, but low does not link high")
elseif(CASE STREQUAL "CrossIncludeFails")
  toy_layers("")
  write(high/b.h)
  write(side/c.h high/b.h)
  expect(${layers_file} FAIL "side/c.h includes high/b.h, but side does not link high")
elseif(CASE STREQUAL "BareIncludeFails")
  toy_layers("")
  write(low/a.h)
  write(low/a.cpp a.h)
  expect(${layers_file} FAIL "low/a.cpp includes a.h by its bare name")
elseif(CASE STREQUAL "CycleFails")
  toy_layers("high")
  write(low/a.h)
  expect(${layers_file} FAIL "low links a library that leads back to it (a cycle)"
         "high links a library that leads back to it (a cycle)")
elseif(CASE STREQUAL "ProjectRefusesUpwardIncludes")
  # The project's own layers: each of these includes goes up or across.
  set(cases
    "core/install/x.cpp|core/patch/install_run.h"
    "core/base/x.cpp|core/install/release_index.h"
    "core/net/x.h|core/auth/tokens.h"
    "core/patch/x.cpp|core/game/game_launch.h"
    "core/auth/x.cpp|core/patch/download_pool.h"
    "core/json/x.cpp|core/events/events.h"
    "core/selfupdate/x.cpp|core/install/installation.h"
    "platform/x.cpp|core/base/file_retry.h"
    "helper/x.cpp|core/net/url.h"
    # The launcher's screens: none includes another, kit and shell none.
    "launcher/ui/home/x.cpp|launcher/ui/settings/settings_view.h"
    "launcher/ui/settings/x.cpp|launcher/ui/game_panel/game_panel_view.h"
    "launcher/ui/game_panel/x.h|launcher/ui/home/home_ports.h"
    "launcher/ui/report/x.cpp|launcher/ui/self_update/launcher_update_model.h"
    "launcher/ui/kit/x.h|launcher/ui/home/home_view.h"
    "launcher/ui/shell/x.cpp|launcher/ui/report/bug_report_model.h"
    "launcher/ui/kit/x.cpp|launcher/ui/shell/app_command.h")
  foreach(entry ${cases})
    string(REPLACE "|" ";" pair "${entry}")
    list(GET pair 0 file)
    list(GET pair 1 included)
    file(REMOVE_RECURSE ${WORK}/tree)
    write(${file} ${included})
    expect(${LAYERS} FAIL "${file} includes ${included}")
  endforeach()
  # And a downward one passes.
  file(REMOVE_RECURSE ${WORK}/tree)
  write(core/game/x.cpp core/patch/install_run.h core/base/verified_files.h)
  write(launcher/ui/home/x.cpp launcher/ui/kit/windows.h launcher/ui/shell/app_command.h)
  write(launcher/app/x.cpp launcher/ui/home/launcher_model.h launcher/ui/settings/settings_view.h)
  expect(${LAYERS} PASS)
else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()
