# Third-party libraries of the macOS cross build: only the headers of Boost.JSON, CLI11 and (with
# the tests) GoogleTest, staged alone so no other Linux header is in reach; Boost.JSON and GoogleTest
# are compiled from source for macOS (SourceDependencies.cmake), so no Linux library is linked.
set(TOOLS_MACOS_HEADER_ROOT "/usr/include" CACHE PATH "Folder holding the boost/ and CLI/ headers for the macOS build")
set(_tools_macos_include "${CMAKE_BINARY_DIR}/macos-include")
file(MAKE_DIRECTORY "${_tools_macos_include}")

# _tools_stage(FOLDER SOURCE): links SOURCE into the staged headers as FOLDER.
function(_tools_stage folder source)
  if(NOT IS_DIRECTORY "${source}")
    message(FATAL_ERROR "No ${source}: run scripts/setup.sh")
  endif()
  file(CREATE_LINK "${source}" "${_tools_macos_include}/${folder}" SYMBOLIC)
endfunction()
_tools_stage(boost "${TOOLS_MACOS_HEADER_ROOT}/boost")
_tools_stage(CLI "${TOOLS_MACOS_HEADER_ROOT}/CLI")
if(TOOLS_BUILD_TESTS)
  _tools_stage(gtest "${TOOLS_GOOGLETEST_SOURCE}/googletest/include/gtest")
else()
  file(REMOVE "${_tools_macos_include}/gtest") # the link itself, left by a build with the tests
endif()

set(_tools_dependency_headers "${_tools_macos_include}")
set(_tools_googletest_headers "${_tools_macos_include}")
include(${CMAKE_CURRENT_LIST_DIR}/SourceDependencies.cmake)

add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE "${_tools_macos_include}")
