# Boost.JSON and GoogleTest compiled with the build's own compiler and C++ library, for the builds
# whose C++ library is not the one the system's packages were built for (libc++ on Linux, macOS).
#
# Boost.JSON comes from its header-only source, in one translation unit (source/BoostJsonSource.cpp);
# GoogleTest from the sources in TOOLS_GOOGLETEST_SOURCE (Debian's package googletest). Nothing
# prebuilt is linked. The caller may set, before including this file:
#   _tools_dependency_headers   folder holding boost/ (empty: the compiler's own search path)
#   _tools_googletest_headers   folder holding gtest/ (empty: GoogleTest's source tree)
add_library(BoostJsonSource STATIC "${CMAKE_CURRENT_LIST_DIR}/source/BoostJsonSource.cpp")
if(_tools_dependency_headers)
  target_include_directories(BoostJsonSource SYSTEM PUBLIC "${_tools_dependency_headers}")
endif()
add_library(Boost::json ALIAS BoostJsonSource)

if(NOT TOOLS_BUILD_TESTS)
  return()
endif()

set(_tools_googletest "${TOOLS_GOOGLETEST_SOURCE}/googletest")
if(NOT EXISTS "${_tools_googletest}/src/gtest-all.cc")
  message(FATAL_ERROR "No GoogleTest sources in ${TOOLS_GOOGLETEST_SOURCE}: run scripts/setup.sh")
endif()
if(NOT _tools_googletest_headers)
  set(_tools_googletest_headers "${_tools_googletest}/include")
endif()
find_package(Threads REQUIRED)

# gtest-all.cc holds the whole library (its sources include each other relative to the tree's root).
add_library(GoogleTestSource STATIC "${_tools_googletest}/src/gtest-all.cc")
target_include_directories(GoogleTestSource SYSTEM PUBLIC "${_tools_googletest_headers}")
target_include_directories(GoogleTestSource PRIVATE "${_tools_googletest}")
target_link_libraries(GoogleTestSource PUBLIC Threads::Threads)
target_compile_options(GoogleTestSource PRIVATE ${TOOLS_TEST_CODE_OPTIMIZATION}) # as the tests (Options.cmake)
add_library(GTest::gtest ALIAS GoogleTestSource)

add_library(GoogleTestMainSource STATIC "${_tools_googletest}/src/gtest_main.cc")
target_link_libraries(GoogleTestMainSource PUBLIC GoogleTestSource)
add_library(GTest::gtest_main ALIAS GoogleTestMainSource)
