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
