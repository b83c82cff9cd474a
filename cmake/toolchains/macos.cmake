# Cross build for macOS 12 and later from Linux with Zig's Clang, which brings the macOS system
# headers, libc++ and a Mach-O linker with link stubs of the system libraries (cmake --preset macos-*).
set(TOOLS_MACOS_ARCH "arm64" CACHE STRING "CPU of the macOS build: arm64 or x86_64")
set_property(CACHE TOOLS_MACOS_ARCH PROPERTY STRINGS arm64 x86_64)
set(TOOLS_MACOS_DEPLOYMENT_TARGET "12.0" CACHE STRING "Oldest macOS the programs run on")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOOLS_MACOS_ARCH TOOLS_MACOS_DEPLOYMENT_TARGET)

if(TOOLS_MACOS_ARCH STREQUAL "arm64")
  set(_tools_zig_cpu aarch64)
elseif(TOOLS_MACOS_ARCH STREQUAL "x86_64")
  set(_tools_zig_cpu x86_64)
else()
  message(FATAL_ERROR "TOOLS_MACOS_ARCH must be arm64 or x86_64, not \"${TOOLS_MACOS_ARCH}\"")
endif()

set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${TOOLS_MACOS_ARCH})
set(CMAKE_SYSTEM_VERSION 21.0) # Darwin 21 is macOS 12
set(CMAKE_CXX_COMPILER "${CMAKE_CURRENT_LIST_DIR}/zig-c++")
set(CMAKE_AR "/usr/bin/llvm-ar-14" CACHE FILEPATH "Archiver of the macOS build")
set(CMAKE_RANLIB "/usr/bin/llvm-ranlib-14" CACHE FILEPATH "Archive indexer of the macOS build")

# The target names CPU, system and deployment target at once, for compiling and linking alike.
# A call newer than the deployment target is an error, not a weak reference that fails at run time;
# the link resolves every symbol against the stubs or fails (also the linker's default).
# Zig's Clang writes full debug information unless told not to (-g0); the programs ship without it,
# and leaving it out takes a seventh off the build's compile time. A Debug build's -g comes later on
# the command line and still wins.
set(CMAKE_CXX_FLAGS_INIT "-target ${_tools_zig_cpu}-macos.${TOOLS_MACOS_DEPLOYMENT_TARGET} -Werror=unguarded-availability -g0")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-undefined,error")

# Zig builds its libc++ for the flags of the first program it links with them, a minute and a half of
# two cores each time. CMake's own look at a compiler links two test programs with flags of their own
# (unoptimised), for which no program of the build has any use: so the compiler is named here instead
# of identified, and the compiler checks compile without linking.
execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/zig-c++" --version
  OUTPUT_VARIABLE _tools_zig_clang ERROR_VARIABLE _tools_zig_clang RESULT_VARIABLE _tools_zig_status)
if(NOT _tools_zig_status EQUAL 0 OR NOT _tools_zig_clang MATCHES "clang version ([0-9]+\\.[0-9]+\\.[0-9]+)")
  message(FATAL_ERROR "Zig's Clang does not answer --version (run scripts/setup.sh --macos): ${_tools_zig_clang}")
endif()
set(CMAKE_CXX_COMPILER_ID_RUN TRUE)
set(CMAKE_CXX_COMPILER_ID Clang)
set(CMAKE_CXX_COMPILER_VERSION ${CMAKE_MATCH_1})
set(CMAKE_CXX_COMPILER_FRONTEND_VARIANT GNU)
set(CMAKE_CXX_STANDARD_COMPUTED_DEFAULT 17) # Clang's own default, gnu++17
set(CMAKE_CXX_EXTENSIONS_COMPUTED_DEFAULT ON)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Nothing of the Linux system may be found: only what the project names itself.
set(CMAKE_FIND_ROOT_PATH "${CMAKE_BINARY_DIR}/macos-root")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
