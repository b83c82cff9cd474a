# How the test programs become ctest tests: every name starts with its program's or library's
# prefix ("corvelle.", "brassard.", "toolcommon.", "platform."), and every test has one label that
# selects its group: `unit`, `end-to-end`, `fault`, `real-toolchain` or `lint`
# (`ctest --preset release -L unit`).

# Registers the GoogleTest cases of `target` as "<prefix>.<suite>.<case>" with label `label`.
# A parameterised case is named by its name generator alone: the value that gtest lists after the
# name ("# GetParam() = ...") is left out of the ctest name. Optional: FILTER <gtest filter> to
# register only some of the cases (a target whose cases fall into two groups is registered twice).
# A cross build (macOS from Linux) builds the tests but cannot run them, so it registers none.
function(tools_discover_tests target prefix label)
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "FILTER" "")
  set(filter)
  if(arg_FILTER)
    set(filter TEST_FILTER "${arg_FILTER}")
  endif()
  # The real-toolchain tests take seconds each: ctest starts them first (a higher COST), so that on a
  # fresh build, which has no recorded test times yet, the suite does not end waiting on one of them.
  set(cost)
  if(label STREQUAL "real-toolchain")
    set(cost COST 100)
  endif()
  gtest_discover_tests(${target} TEST_PREFIX "${prefix}." NO_PRETTY_VALUES ${filter} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} ${cost})
endfunction()
