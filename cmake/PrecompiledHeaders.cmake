# Precompiled headers for the builds where parsing dominates: the macOS cross build, whose compiler
# spends most of a small source's time in the C++ library's headers (3.5 s -> 0.95 s a source).
#
# Only the C++ standard library's headers (and GoogleTest's, for test code) are precompiled: a source
# that forgets a C or POSIX header of its own (<unistd.h>, <fcntl.h>) still fails there, as it does on
# a Mac. A forgotten C++ header is masked in these builds; the libc++ build on Linux compiles every
# product source alone, without them. Product libraries each make their own; every target of a test
# folder shares one made by the TestPrecompiledHeaders target (tools/testsupport).
if(CMAKE_CROSSCOMPILING)
  set(_tools_pch_default ON)
else()
  set(_tools_pch_default OFF)
endif()
option(TOOLS_PRECOMPILED_HEADERS "Precompile the C++ library's headers (and GoogleTest's for the tests)" ${_tools_pch_default})

set(TOOLS_STANDARD_HEADERS
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <exception> <filesystem> <functional> <map> <memory> <mutex> <optional> <stdexcept>
  <string> <string_view> <system_error> <thread> <unordered_map> <utility> <vector>)

# A product library of several sources: the standard headers, precompiled for it alone.
function(tools_precompile_product_headers target)
  if(TOOLS_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${TOOLS_STANDARD_HEADERS})
  endif()
endfunction()

# Every C++ target of the test folder `folder` takes the tests' shared precompiled headers. Called
# at the end of the whole configuration (tools_test_code_folder defers it there), once the folder's
# targets and the one that makes the headers (tools/testsupport) are all defined.
function(tools_precompile_test_folder folder)
  if(NOT TOOLS_PRECOMPILED_HEADERS OR NOT TOOLS_BUILD_TESTS)
    return()
  endif()
  get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT target STREQUAL "TestPrecompiledHeaders" AND type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$")
      target_precompile_headers(${target} REUSE_FROM TestPrecompiledHeaders)
    endif()
  endforeach()
endfunction()
