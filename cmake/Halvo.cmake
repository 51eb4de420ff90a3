# Helpers shared by every folder.
include(GoogleTest)

# halvo_library(<name> SOURCES ... [LIBS ...])
# One static library per source folder; headers are included as "<folder>/<File>.h".
function(halvo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# halvo_test(<name> SOURCES ... [LIBS ...])
# A GoogleTest program run through ctest; each test case is its own ctest entry and runs
# with the offscreen Qt platform, so GUI tests need no display. A case that calls GTEST_SKIP
# shows as skipped in ctest's summary, not as passed.
function(halvo_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE halvo_test_main ${ARG_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${ARG_TIMEOUT}
               SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# halvo_xvfb_test(<name> [SCREEN WxHxD] [TIMEOUT seconds] [ENVIRONMENT VAR=value...] [PROPERTIES ...]
#                 COMMAND <command> [arguments...])
# A ctest entry that runs its command under an X server of its own (tests/support/with-xvfb: Xvfb picks a free
# display, so parallel runs never collide), with QT_QPA_PLATFORM=xcb. Name targets as $<TARGET_FILE:…>. Every
# such entry carries the label "xvfb" (ctest -L xvfb); a skipped GoogleTest case fails it, since the display it
# would have wanted is there. Left out where Xvfb is not installed.
find_program(HALVO_XVFB Xvfb)
function(halvo_xvfb_test name)
  cmake_parse_arguments(ARG "" "SCREEN;TIMEOUT" "COMMAND;ENVIRONMENT;PROPERTIES" ${ARGN})
  if(NOT HALVO_XVFB)
    return()
  endif()
  if(NOT ARG_COMMAND)
    message(FATAL_ERROR "halvo_xvfb_test(${name}): no COMMAND")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(screen)
  if(ARG_SCREEN)
    set(screen --screen ${ARG_SCREEN})
  endif()
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-xvfb ${screen} -- ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS xvfb
                       FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]" ${ARG_PROPERTIES})
  if(ARG_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
endfunction()

# halvo_test_environment()
# Gives every test of the build the environment that keeps the files of the user running the suite out of
# reach, whichever folder ctest is run in and whatever environment a test sets for itself: a cache folder in
# the build tree (XDG_CACHE_HOME), where the final render keeps its transform plans' wisdom. ctest reads it
# into its own environment before it runs a test, and every test inherits it. Call once, after the last test
# folder.
function(halvo_test_environment)
  set(script ${PROJECT_BINARY_DIR}/HalvoTestEnvironment.cmake)
  file(WRITE ${script} "set(ENV{XDG_CACHE_HOME} \"${PROJECT_BINARY_DIR}/test-cache\")\n")
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    set_property(DIRECTORY ${folder} APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${below})
  endwhile()
endfunction()
