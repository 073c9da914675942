# Every test of the build but the unit tests is registered from here (those are found in the unit
# test program by gtest_discover_tests, which CMake wants beside its target in tests/CMakeLists.txt):
# here, and in the files of tests/ included below. Included at the end of the top-level
# CMakeLists.txt, after the modules have made the targets and the lists the tests run; each test is
# named <area>.<what it checks>.

# The world driver and its scenarios, beside the driver in tests/drive.
include(${CMAKE_SOURCE_DIR}/tests/drive/drive.cmake)

# Tests that run the real program, each a script given the game's path.
file(GLOB INTEGRATION_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/integration/*.sh)
# The scripts named *_sanitized run in the sanitizer build alone, every other one in the main build.
list(FILTER INTEGRATION_TESTS EXCLUDE REGEX "_sanitized\\.sh$")
if(ASCENDA_SANITIZE)
  # Keeps the system's libraries mapped to the end of a run, so the leak check sees what they hold
  # (tests/tools/keep_system_libraries.c); preloaded, so it is built without the sanitizers.
  add_library(keep_system_libraries MODULE ${CMAKE_SOURCE_DIR}/tests/tools/keep_system_libraries.c)
  target_compile_options(keep_system_libraries PRIVATE -fno-sanitize=all)
  target_link_options(keep_system_libraries PRIVATE -fno-sanitize=all)
  target_link_libraries(keep_system_libraries PRIVATE ${CMAKE_DL_LIBS})
  # One real live swap of the game under both sanitizers: a rebuild tree of its own, made from
  # clean at the first edit, and a second edit rebuilt on it.
  add_test(NAME integration.entling_swap_sanitized
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/integration/entling_swap_sanitized.sh $<TARGET_FILE:game>
      $<TARGET_FILE:keep_system_libraries>)
  set_tests_properties(integration.entling_swap_sanitized PROPERTIES ENVIRONMENT "ASCENDA_NO_MESSAGE_BOX=1"
    TIMEOUT 900)
endif()
if(NOT ASCENDA_SANITIZE)
  foreach(t ${INTEGRATION_TESTS})
    get_filename_component(name ${t} NAME_WE)
    add_test(NAME integration.${name} COMMAND bash ${t} $<TARGET_FILE:game> $<TARGET_FILE:input_probe>
      $<TARGET_FILE:x11_close>)
    set_tests_properties(integration.${name} PROPERTIES ENVIRONMENT "ASCENDA_NO_MESSAGE_BOX=1" TIMEOUT 300)
  endforeach()
  # The end-to-end run keeps its screenshots in the build tree, where CI keeps them. It takes some
  # two minutes on an idle machine but over five on a busy one (six screenshots compared in Python).
  set_property(TEST integration.gui_e2e APPEND PROPERTY ENVIRONMENT "ASCENDA_E2E_SHOTS=${CMAKE_BINARY_DIR}/e2e_shots")
  set_tests_properties(integration.gui_e2e PROPERTIES TIMEOUT 900)
  # The runs that send real X input time key repeats, double clicks and held keys: they run alone,
  # so a loaded machine cannot stretch those moments.
  set_tests_properties(integration.x11_window integration.gui_e2e integration.gui_random_input
    integration.gui_swap_mid_edit PROPERTIES RUN_SERIAL ON)
  # The swaps mid-edit prepare a rebuild tree of their own from clean first.
  set_tests_properties(integration.gui_swap_mid_edit PROPERTIES TIMEOUT 900)
  # Eight rebuilds of the real library, one of them from clean, and two restarts.
  set_tests_properties(integration.entling_reload PROPERTIES TIMEOUT 1500)
  # A rebuild tree built from clean, then a build that hangs until the next edit ends it.
  set_tests_properties(integration.entling_reload_stopped_build PROPERTIES TIMEOUT 900)
  # Each a rebuild tree built from clean with a stand-in compiler, then: a killed compiler's build
  # tried again; a 36 s compile and a hung one; a start-up build and the edit saved during it.
  set_tests_properties(integration.entling_reload_retry integration.entling_reload_slow_build
    integration.entling_reload_startup_edit PROPERTIES TIMEOUT 900)
  # Three rebuilds of the real library, the first one from clean.
  set_tests_properties(integration.entling_rebuild_inputs PROPERTIES TIMEOUT 900)
  # Ten rebuilds of the real library, three of them of every module, and four starts.
  set_tests_properties(integration.entling_layout_sources PROPERTIES TIMEOUT 1800)
endif()

# The engine is built without the game's headers: what it calls of the game is declared in
# engine/gameHost.h alone.
add_test(NAME structure.engine_includes_no_game_header
  COMMAND bash -c "! grep -rn '#include \"game/' '${CMAKE_SOURCE_DIR}/engine'")
# The engine's floors: the log, containers, maths and streams include nothing above them, and the
# renderer and the settings reach no header of the shell.
add_test(NAME structure.engine_ground_floor_stays_below
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/structure/engine_floors.sh ${CMAKE_SOURCE_DIR})
# SDL is the platform back end's alone: nothing else of the program includes it (the graphics
# device, the sound layer and the rest reach it through platform/platform.h).
add_test(NAME structure.sdl_only_in_the_platform_back_end
  COMMAND bash -c "! grep -rnE '#include *[<\"](SDL2/)?SDL' '${CMAKE_SOURCE_DIR}/engine' '${CMAKE_SOURCE_DIR}/game' '${CMAKE_SOURCE_DIR}/entling' '${CMAKE_SOURCE_DIR}/platform' --exclude=platform_sdl.cpp")
# The tests build on the program and the tools, never the other way round: the tools and benchmarks
# share their views of the library's objects and their progress line with the tests through
# tools/harness/, and nothing outside tests/ includes a file of tests/.
add_test(NAME structure.only_tests_include_tests
  COMMAND bash -c "! grep -rnE '#[[:space:]]*include[[:space:]]*[<\"]tests/' '${CMAKE_SOURCE_DIR}/engine' '${CMAKE_SOURCE_DIR}/game' '${CMAKE_SOURCE_DIR}/entling' '${CMAKE_SOURCE_DIR}/platform' '${CMAKE_SOURCE_DIR}/tools'")
# The actor library reaches the program through game/entlingExports.h and its call list alone.
add_test(NAME structure.entling_includes_only_its_exports
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/structure/entling_includes.sh ${CMAKE_SOURCE_DIR})
# Temporary files go where TMPDIR says (each test's own temporary folder, checked empty after the
# run), never to a path fixed in /tmp.
add_test(NAME structure.temporary_files_follow_tmpdir
  COMMAND bash -c "! grep -rnE '/tmp/[A-Za-z0-9_.]*XXXXXX' '${CMAKE_SOURCE_DIR}/tests' '${CMAKE_SOURCE_DIR}/tools' '${CMAKE_SOURCE_DIR}/engine' '${CMAKE_SOURCE_DIR}/game' '${CMAKE_SOURCE_DIR}/platform'")
# Every source path the README and docs/features.md name is there.
add_test(NAME structure.doc_paths_exist COMMAND bash ${CMAKE_SOURCE_DIR}/tests/structure/doc_paths.sh ${CMAKE_SOURCE_DIR})

# The SDL back end's own tests.
add_test(NAME platform_sdl_tests COMMAND platform_sdl_tests)
set_tests_properties(platform_sdl_tests PROPERTIES ENVIRONMENT "ASCENDA_NO_MESSAGE_BOX=1" TIMEOUT 120)

# The GL pixel suite, one process for the whole suite: the device opens once.
if(TARGET render_gl_tests)
  add_test(NAME render_gl_tests COMMAND render_gl_tests)
  set_tests_properties(render_gl_tests PROPERTIES
    ENVIRONMENT "SDL_VIDEODRIVER=offscreen;ASCENDA_NO_MESSAGE_BOX=1;ASCENDA_BIN_DIR=${ASCENDA_BIN_DIR}" TIMEOUT 300)
endif()

# Each shader of the program folder compiles for the device's profiles.
foreach(_sh ${ASCENDA_SHADERS})
  add_test(NAME shader.${_sh} COMMAND bash "${CMAKE_SOURCE_DIR}/tests/tools/check_shader.sh" "${ASCENDA_GLSLANG}"
    "${CMAKE_SOURCE_DIR}/data/shaders/${_sh}")
endforeach()

# Every level from 1 to 12 over many seeds: no fatal, always a path from the start to the end.
if(ASCENDA_SANITIZE)
  set(sweep_seeds 60)
else()
  set(sweep_seeds 1000)
endif()
add_test(NAME level.seed_sweep COMMAND leveltool --data ${ASCENDA_BIN_DIR} --sweep ${sweep_seeds})
set_tests_properties(level.seed_sweep PROPERTIES ENVIRONMENT "ASCENDA_NO_MESSAGE_BOX=1" TIMEOUT 300)
# Every argument of the level tool is checked before anything is built.
add_test(NAME level.tool_arguments
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tools/leveltool_args.sh $<TARGET_FILE:leveltool> ${ASCENDA_BIN_DIR})
set_tests_properties(level.tool_arguments PROPERTIES ENVIRONMENT "ASCENDA_NO_MESSAGE_BOX=1" TIMEOUT 120)

# What ./test shows of a ctest run: each failing test with the end of its output, never a passing one.
add_test(NAME tools.ctest_report_shows_each_failure
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tools/ctest_report_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(tools.ctest_report_shows_each_failure PROPERTIES TIMEOUT 120)

# One short run of every benchmark and tool the README names.
include(${CMAKE_SOURCE_DIR}/tests/smoke.cmake)
# "--help" and wrong arguments of the game and the tools, the game without a display.
include(${CMAKE_SOURCE_DIR}/tests/command_line.cmake)

# Last: every test above runs as a fake user with a planted data folder and a temporary folder of
# the run's own, both checked after the last test (tests/sandbox.cmake).
include(${CMAKE_SOURCE_DIR}/tests/sandbox.cmake)
ascenda_sandbox_registered_tests()
