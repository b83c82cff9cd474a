# Precompiled headers: the C++ library's headers, parsed once per library instead of once per source.
# In the macOS cross build a small source spends most of its time in them (3.5 s -> 0.95 s a source
# with Zig's Clang), and GoogleTest's header dominates every test source.
#
# Only the C++ standard library's headers (and GoogleTest's, for test code) are precompiled: a source
# that forgets a C or POSIX header of its own (<unistd.h>, <fcntl.h>) still fails, as it would on a
# Mac. A forgotten C++ header is masked where they are on; the linux-libcxx preset turns them off
# for the product libraries, so that there every product source is compiled alone with macOS's C++
# library (its tests keep theirs: a third of that build's time). Product libraries each make their
# own; every target of a test folder shares one, made by TestPrecompiledHeaders (tools/testsupport).
# With GCC they save nothing measurable here (its test folders are unity builds already, and each
# source reads the whole precompiled file), so they are Clang's alone by default.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(_tools_pch_default ON)
else()
  set(_tools_pch_default OFF)
endif()
option(TOOLS_PRECOMPILED_HEADERS "Precompile the C++ library's headers for each product library"
  ${_tools_pch_default})
option(TOOLS_PRECOMPILED_TEST_HEADERS "Precompile the C++ library's and GoogleTest's headers for the tests"
  ${_tools_pch_default})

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

# Whether `target` links GoogleTest, itself or through the libraries it links: into `result`.
function(_tools_links_googletest target result)
  set(${result} FALSE PARENT_SCOPE)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      set(current ${aliased})
    endif()
    if(current MATCHES "^(GTest::.*|GoogleTestSource|GoogleTestMainSource)$")
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(type ${current} TYPE)
    set(direct "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(library IN LISTS direct interface)
      if(library AND NOT library MATCHES "NOTFOUND$")
        list(APPEND pending ${library})
      endif()
    endforeach()
  endwhile()
endfunction()

# Every target of the test folder `folder` that links GoogleTest takes the tests' shared precompiled
# headers (the small helper programs that do not are left as they are: the headers were made with
# GoogleTest's settings). Called at the end of the whole configuration (tools_test_code_folder
# defers it there), once the folder's targets and TestPrecompiledHeaders are all defined.
function(tools_precompile_test_folder folder)
  if(NOT TOOLS_PRECOMPILED_TEST_HEADERS OR NOT TOOLS_BUILD_TESTS)
    return()
  endif()
  get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(target STREQUAL "TestPrecompiledHeaders" OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$")
      continue()
    endif()
    _tools_links_googletest(${target} links)
    if(links)
      target_precompile_headers(${target} REUSE_FROM TestPrecompiledHeaders)
    endif()
  endforeach()
endfunction()
