# The world every test of the build runs in, set in one place for every test, also the ones added
# later: a fake user whose data folders hold a planted player's logs and settings, and a temporary
# folder of the run's own in place of /tmp. A test keeps its files in a data folder and temporary
# folders of its own (the test programs' main makes both, the integration scripts' common.bash
# too, and each other test gets its own data folder here); the last test of the run checks that
# the planted folders are as planted and that nothing is left in the temporary folder, so a test
# that would write to the player's data folder, or leave a folder in /tmp, fails the run.
#
# The sandbox is a folder beside the system's temporary folders (a user a test becomes can reach
# it, as it cannot reach a build tree under a private home), one per build tree; the check at the
# end removes it.
if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  set(_sandbox_base "$ENV{TMPDIR}")
else()
  set(_sandbox_base /tmp)
endif()
string(SHA1 _sandbox_id "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_sandbox_id}" 0 12 _sandbox_id)
set(ASCENDA_TEST_SANDBOX "${_sandbox_base}/ascenda_ctest_${_sandbox_id}")
# The fake user keeps the real user's caches (the rebuilds find Squirrel and the compiler cache as
# the build did); its settings and runtime folder are its own (a sound library that finds no sound
# server leaves its runtime folder there, not in the real user's settings and /tmp).
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_sandbox_cache "$ENV{XDG_CACHE_HOME}")
else()
  set(_sandbox_cache "$ENV{HOME}/.cache")
endif()
# The fake user: the three places a data folder is taken from (APPDATA, XDG_DATA_HOME, the home's
# .local/share), each holding a planted ASCENDA folder.
set(ASCENDA_TEST_ENVIRONMENT
  "HOME=${ASCENDA_TEST_SANDBOX}/user/home"
  "XDG_DATA_HOME=${ASCENDA_TEST_SANDBOX}/user/xdg_data"
  "APPDATA=${ASCENDA_TEST_SANDBOX}/user/appdata"
  "TMPDIR=${ASCENDA_TEST_SANDBOX}/tmp"
  "XDG_RUNTIME_DIR=${ASCENDA_TEST_SANDBOX}/user/runtime"
  "XDG_CACHE_HOME=${_sandbox_cache}")
set(ASCENDA_TEST_SANDBOX_SCRIPT ${CMAKE_SOURCE_DIR}/tests/tools/test_sandbox.sh)

# The tests a test program registers when the tests run (gtest_discover_tests, whose own
# PROPERTIES cannot carry a list of variables): the fake user and the sandbox's fixture, set by a
# script ctest reads after the program's list.
function(ascenda_sandbox_discovered_tests target)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_sandbox.cmake")
  file(WRITE "${script}"
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES\n"
    "    ENVIRONMENT [==[${ASCENDA_TEST_ENVIRONMENT};ASCENDA_NO_MESSAGE_BOX=1]==]\n"
    "    FIXTURES_REQUIRED ascenda_sandbox)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# Every test registered so far in the top folder of the build: the fake user first, then the
# test's own variables, and a data folder of its own (APPDATA, which comes before the other two
# places). Called once every test is registered; tests registered in another folder are refused,
# as CMake cannot set their properties from here.
function(ascenda_sandbox_registered_tests)
  get_property(tests DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY TESTS)
  foreach(t ${tests})
    if(t MATCHES "^sandbox\\.")
      continue()
    endif()
    get_test_property(${t} ENVIRONMENT own)
    set(env ${ASCENDA_TEST_ENVIRONMENT} "APPDATA=${ASCENDA_TEST_SANDBOX}/data/${t}")
    if(own)
      list(APPEND env ${own})
    endif()
    set_tests_properties(${t} PROPERTIES ENVIRONMENT "${env}")
    set_property(TEST ${t} APPEND PROPERTY FIXTURES_REQUIRED ascenda_sandbox)
  endforeach()
  get_property(subdirs DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  while(subdirs)
    list(POP_FRONT subdirs d)
    get_property(elsewhere DIRECTORY ${d} PROPERTY TESTS)
    if(elsewhere)
      message(FATAL_ERROR "tests registered in ${d} (${elsewhere}): register them in tests/registry.cmake, "
        "so they run in the tests' sandbox")
    endif()
    get_property(below DIRECTORY ${d} PROPERTY SUBDIRECTORIES)
    list(APPEND subdirs ${below})
  endwhile()

  # The sandbox's own two tests, the first and the last of every run.
  add_test(NAME sandbox.plant COMMAND bash ${ASCENDA_TEST_SANDBOX_SCRIPT} plant ${ASCENDA_TEST_SANDBOX})
  add_test(NAME sandbox.user_data_kept_and_no_temporary_left
    COMMAND bash ${ASCENDA_TEST_SANDBOX_SCRIPT} check ${ASCENDA_TEST_SANDBOX})
  set_tests_properties(sandbox.plant PROPERTIES FIXTURES_SETUP ascenda_sandbox)
  set_tests_properties(sandbox.user_data_kept_and_no_temporary_left PROPERTIES FIXTURES_CLEANUP ascenda_sandbox)
endfunction()
