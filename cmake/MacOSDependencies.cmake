# Third-party libraries of the macOS cross build: only the headers of Boost.JSON and CLI11 from the
# system that builds, staged alone so no other Linux header is in reach; Boost.JSON's code is
# compiled from its header-only source (macos/BoostJsonSource.cpp) into every program that uses it.
set(TOOLS_MACOS_HEADER_ROOT "/usr/include" CACHE PATH "Folder holding the boost/ and CLI/ headers for the macOS build")
set(_tools_macos_include "${CMAKE_BINARY_DIR}/macos-include")
file(MAKE_DIRECTORY "${_tools_macos_include}")
foreach(folder boost CLI)
  if(NOT IS_DIRECTORY "${TOOLS_MACOS_HEADER_ROOT}/${folder}")
    message(FATAL_ERROR "No ${TOOLS_MACOS_HEADER_ROOT}/${folder}: run scripts/setup.sh")
  endif()
  file(CREATE_LINK "${TOOLS_MACOS_HEADER_ROOT}/${folder}" "${_tools_macos_include}/${folder}" SYMBOLIC)
endforeach()

add_library(BoostJsonSource STATIC "${CMAKE_CURRENT_LIST_DIR}/macos/BoostJsonSource.cpp")
target_include_directories(BoostJsonSource SYSTEM PUBLIC "${_tools_macos_include}")

add_library(Boost::json INTERFACE IMPORTED)
target_link_libraries(Boost::json INTERFACE BoostJsonSource)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE "${_tools_macos_include}")
