# Build-time settings of the project and the compiler and linker flags they imply.
# Every setting is a cache variable, so `cmake -D NAME=VALUE` changes it.
option(TOOLS_BUILD_TESTS "Build the unit and end-to-end tests" ON)
set(TOOLS_TEST_SUITES "platform;toolcommon;corvelle;brassard" CACHE STRING
    "With TOOLS_BUILD_TESTS, whose tests to build: any of platform, toolcommon, corvelle and brassard")
option(TOOLS_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
option(TOOLS_STATIC_RUNTIME "Link the C++ runtime statically (Linux; saves about 0.7 ms per process start)" ON)
set(TOOLS_SANITIZE "" CACHE STRING "Sanitizers to build with, as for -fsanitize= (empty: none)")
option(TOOLS_BUILD_FUZZERS "Build the libFuzzer targets in fuzz/ (Clang only; pair with TOOLS_SANITIZE)" OFF)
set(TOOLCOMMON_ISSUE_TRACKER_URL "https://issues.example.invalid/xcode-bazel-tools/new"
    CACHE STRING "Web address where users open a new problem report; ends every precondition failure")

option(TOOLS_BUILD_BENCH "Build the benchmark suite's programs in bench/ (bench/run.sh turns it on)" OFF)
option(TOOLS_REPRODUCIBLE "Build programs whose bytes do not depend on where the checkout lies (scripts/package.sh turns it on)" OFF)

# The project's warnings, as one target that every target of the project links (PRIVATE), so
# that third-party code built alongside keeps its own flags.
add_library(tools_warnings INTERFACE)
target_compile_options(tools_warnings INTERFACE -Wall -Wextra -Wshadow -Wconversion)
# GCC 12 reports std::string concatenation at -O2 and above as overlapping memcpy (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(tools_warnings INTERFACE -Wno-restrict)
endif()
if(TOOLS_WARNINGS_AS_ERRORS)
  target_compile_options(tools_warnings INTERFACE -Werror)
endif()

# What the test and test-support folders build with: the project's warnings, and no optimisation
# (-O0) in every configuration, since their own code is not what is measured or shipped: -O0
# cuts a Release build's time by a tenth against -O1 here, and the product code they link keeps
# the build's own optimisation (-O3 in Release). The benchmark programs (bench/) are optimised.
# GoogleTest, where the build compiles it (SourceDependencies.cmake), takes the same optimisation.
set(TOOLS_TEST_CODE_OPTIMIZATION -O0)
add_library(tools_test_code INTERFACE)
target_link_libraries(tools_test_code INTERFACE tools_warnings)
target_compile_options(tools_test_code INTERFACE ${TOOLS_TEST_CODE_OPTIMIZATION})

# The test folders' targets build as unity builds (up to 8 sources in one translation unit), which
# saves a quarter of a build's CPU time: most of a test source's time goes to the GoogleTest and
# library headers it shares with its neighbours. The macOS cross build batches them as a Mac's own
# build does, so it compiles the translation units that a Mac compiles.
option(TOOLS_UNITY_TEST_BUILD "Build the test folders' targets as unity builds" ON)

# Called first in every folder of test code: its targets link tools_test_code, build as unity
# builds when TOOLS_UNITY_TEST_BUILD is on, and take the tests' precompiled headers where the build
# precompiles (cmake/PrecompiledHeaders.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/PrecompiledHeaders.cmake)
# The programs that a test target runs, built before it, so that building a test builds what it runs.
# A cross build only compiles its tests (scripts/macos-build-check.sh), so there nothing is added:
# compiling a test's sources then links no program of its own.
function(tools_test_runs target)
  if(NOT CMAKE_CROSSCOMPILING)
    add_dependencies(${target} ${ARGN})
  endif()
endfunction()
macro(tools_test_code_folder)
  link_libraries(tools_test_code)
  set(CMAKE_UNITY_BUILD ${TOOLS_UNITY_TEST_BUILD})
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
    CALL tools_precompile_test_folder [[${CMAKE_CURRENT_SOURCE_DIR}]])") # the folder named now
endmacro()

if(TOOLS_SANITIZE)
  add_compile_options(-fsanitize=${TOOLS_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TOOLS_SANITIZE})
  # GCC warns of values "maybe used uninitialized" inside its own headers (std::regex, std::function)
  # once sanitizer checks are inlined; its manual names these false positives.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(tools_warnings INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()

# libFuzzer steers by coverage, so every library a target links is instrumented for it; only the
# fuzz targets themselves link libFuzzer's main (fuzz/CMakeLists.txt).
if(TOOLS_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TOOLS_BUILD_FUZZERS needs Clang for libFuzzer (for example -DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# macOS ships libc++ as part of the system; elsewhere a shared C++ runtime costs a
# dynamic-linking round on every start, and the stub starts once per compile step.
if(TOOLS_STATIC_RUNTIME AND NOT APPLE AND NOT TOOLS_SANITIZE)
  add_link_options(-static-libstdc++ -static-libgcc)
endif()

# Reproducible programs: the same sources give the same bytes wherever they are checked out. Paths
# that reach a program (__FILE__ in library headers such as Boost.JSON's, debug information) become
# relative to the checkout; and the Mach-O linker's debug map, which names every object file with
# its path and modification time for dsymutil, is left out (-S), since a shipped program is never
# debugged from its build's object files.
if(TOOLS_REPRODUCIBLE)
  add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}/= -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
  if(APPLE)
    add_link_options(-Wl,-S)
  endif()
endif()
