# The test stages beyond this build, each under a label of its own so that
# `ctest -L STAGE` runs one and `ctest -N -L STAGE` lists it. A stage that
# needs a tree of its own (sanitizers, fuzzing, Windows) or the browser
# build has a setup test that builds it; ctest runs that first, and skips
# the stage's tests when it fails. Build trees live under stages/ in this
# build directory.
set(stage_scripts ${CMAKE_CURRENT_SOURCE_DIR}/stages)
set(stage_trees ${CMAKE_BINARY_DIR}/stages)
set(DRUSK_FUZZ_SECONDS 30 CACHE STRING "How long the fuzz stage runs each target, in seconds")
# Building a whole tree on a busy two-core machine takes long; the bound is
# for a build that hangs.
set(stage_build_timeout 5400)
# The checked trees are built to be run once: light optimisation, and of the
# debug information only the line tables that the sanitizers' reports name
# files and lines by. Together that builds the sanitizer trees in less than
# half the time of -O2 -g.
set(stage_build_type -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                     "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
# GCC's guess that a value may be used before it is set goes wrong inside the
# standard library's own code (<regex>'s std::function members) once the
# sanitizers instrument it; the release build keeps the warning.
set(gcc_sanitizer_flags -DCMAKE_CXX_FLAGS=-Wno-maybe-uninitialized)

function(drusk_stage_build stage)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPILER" "TARGETS;OPTIONS")
  set(env)
  if(arg_COMPILER STREQUAL clang)
    set(env ${CMAKE_COMMAND} -E env CC=clang CXX=clang++)
  endif()
  list(JOIN arg_TARGETS "," targets)
  add_test(NAME ${stage}_build
           COMMAND ${env} bash ${stage_scripts}/build_tree.sh ${PROJECT_SOURCE_DIR}
                   ${stage_trees}/${stage} ${targets} ${arg_OPTIONS})
  set_tests_properties(${stage}_build PROPERTIES LABELS ${stage} FIXTURES_SETUP ${stage}_tree
                       TIMEOUT ${stage_build_timeout})
endfunction()

# A suite of a stage's tree, run whole.
function(drusk_stage_suite stage suite)
  add_test(NAME ${stage}_${suite} COMMAND ${stage_trees}/${stage}/tests/${suite} --gtest_brief=1 ${ARGN})
  set_tests_properties(${stage}_${suite} PROPERTIES LABELS ${stage} FIXTURES_REQUIRED ${stage}_tree
                       TIMEOUT 1200)
endfunction()

# The install, the desktop files through their validators, the manual pages,
# the Debian package built with the editor's page and the browser game,
# checked and played unpacked, and the castle author's programs run as it
# installs them: the server's suite, the editor's page in Chromium and the
# publisher.
add_test(NAME package COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(package PROPERTIES LABELS package TIMEOUT 1800)

# AddressSanitizer and UndefinedBehaviorSanitizer under every test of a
# whole tree.
drusk_stage_build(asan TARGETS all OPTIONS ${stage_build_type} ${gcc_sanitizer_flags}
                  -DDRUSK_SANITIZE=address,undefined -DDRUSK_TESTS=ON)
add_test(NAME asan_tests COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${stage_trees}/asan
         --output-on-failure -j2)
set_tests_properties(asan_tests PROPERTIES LABELS asan FIXTURES_REQUIRED asan_tree TIMEOUT 3600)

# ThreadSanitizer on the threads: the window thread, the picture decoding
# threads, the stop-signal watcher, the sound layer's loader and device, and
# the real program's speech thread beside its game thread.
set(tsan_suites screen_tests screen_window_tests audio_tests audio_output_tests
    controller_window_tests picture_load_tests stop_wake_tests speech_output_tests
    speech_end_to_end_tests game_stop_tests)
drusk_stage_build(tsan TARGETS ${tsan_suites} drusk sample_castle OPTIONS
                  ${stage_build_type} ${gcc_sanitizer_flags} -DDRUSK_SANITIZE=thread -DDRUSK_TESTS=ON)
foreach(suite IN LISTS tsan_suites)
  if(NOT suite STREQUAL game_stop_tests)
    drusk_stage_suite(tsan ${suite})
  endif()
endforeach()
# The real program's window thread when the display goes, stops answering or
# loses the window, and when the first connection fails.
drusk_stage_suite(tsan game_stop_tests
                  --gtest_filter=GameStop.Display*:GameStopWindow.Window*:GameStopWindow.Display*:*FrozenServer*)

# Clang's checks of signed overflow, division by zero, shifts and narrowing
# conversions that change a value, on the text input, the game core and the
# program on odd numbers; the wrap-round of unsigned arithmetic is left
# alone, as the code relies on it.
drusk_stage_build(integer COMPILER clang TARGETS textin_tests game_tests hostile_file_tests drusk
                  OPTIONS ${stage_build_type} -DDRUSK_TESTS=ON
                  -DDRUSK_SANITIZE=signed-integer-overflow,integer-divide-by-zero,shift,implicit-conversion)
drusk_stage_suite(integer textin_tests)
drusk_stage_suite(integer game_tests)
drusk_stage_suite(integer hostile_file_tests
                  --gtest_filter=*Limits*:*Numbers*:*Facing*:*Fields*:*NulBytes*:*50MB*)

# The fuzz targets, briefly, from their seeds.
drusk_stage_build(fuzz COMPILER clang TARGETS all OPTIONS ${stage_build_type}
                  -DDRUSK_FUZZ=ON -DDRUSK_TESTS=OFF -DDRUSK_SANITIZE=address,undefined
                  -DDRUSK_FUZZ_SECONDS=${DRUSK_FUZZ_SECONDS})
add_test(NAME fuzz_targets COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${stage_trees}/fuzz
         --output-on-failure -j2)
set_tests_properties(fuzz_targets PROPERTIES LABELS fuzz FIXTURES_REQUIRED fuzz_tree TIMEOUT 1800)

# Castles built for the browser played in headless Chromium (on emulated
# phones too, and as drusk-publish writes them), the editor's core in node,
# the page's figures.
add_test(NAME web_build COMMAND bash ${stage_scripts}/web_prepare.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(web_build PROPERTIES LABELS web FIXTURES_SETUP web_tree
                     TIMEOUT ${stage_build_timeout})
function(drusk_node_test name script)
  add_test(NAME ${name} COMMAND node ${ARGN} ${PROJECT_SOURCE_DIR}/${script})
  set_tests_properties(${name} PROPERTIES LABELS web FIXTURES_REQUIRED web_tree TIMEOUT 1800
                       ENVIRONMENT DRUSK_BUILD_DIR=${CMAKE_BINARY_DIR}
                       WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
endfunction()
drusk_node_test(web_game tests/web/web.test.mjs --test)
# The same page on emulated phones: layout, taps, text, controls.
drusk_node_test(web_phone tests/web/phone.test.mjs --test)
# Castles published by drusk-publish from the web assets as the packages
# ship them: the folder, the zip and the single file played.
drusk_node_test(web_publish tests/web/publish.test.mjs --test)
# The editor's page in Chromium runs in the package stage, on the drusk-edit
# the Debian package installs (tests/package_test.sh).
drusk_node_test(web_editor_core tests/editor/edit_core.test.mjs --test)
# The sample castle's page on an emulated home line; figures, so alone.
drusk_node_test(web_figures tests/web/web.bench.mjs)
set_tests_properties(web_figures PROPERTIES RUN_SERIAL TRUE)

# The Windows zip built here, its programs and the core unit suites run
# under Wine.
set(windows_stage ${stage_trees}/windows)
add_test(NAME windows_build COMMAND bash ${stage_scripts}/windows_build.sh ${PROJECT_SOURCE_DIR}
         ${CMAKE_BINARY_DIR} ${windows_stage})
set_tests_properties(windows_build PROPERTIES LABELS windows FIXTURES_SETUP windows_tree
                     TIMEOUT ${stage_build_timeout})
add_test(NAME windows_wine COMMAND bash ${stage_scripts}/windows_run.sh ${PROJECT_SOURCE_DIR}
         ${CMAKE_BINARY_DIR} ${windows_stage})
set_tests_properties(windows_wine PROPERTIES LABELS windows FIXTURES_REQUIRED windows_tree
                     TIMEOUT 3600)
# The zip's castle editor server under Wine: the server's suite and the
# sample castle saved through it.
add_test(NAME windows_edit_server COMMAND bash ${stage_scripts}/windows_edit_run.sh
         ${PROJECT_SOURCE_DIR} ${windows_stage})
set_tests_properties(windows_edit_server PROPERTIES LABELS windows FIXTURES_REQUIRED windows_tree
                     TIMEOUT 900)
