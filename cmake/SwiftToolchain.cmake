# The Swift compiler that the real-toolchain tests run against, in this order: the SWIFTC cache
# variable, the SWIFTC environment variable, Xcode's through xcrun on macOS, swiftc on PATH, the
# Linux toolchain folder /opt/swift. Empty when none is there: those tests then skip.
set(SWIFTC "" CACHE FILEPATH "Swift compiler for the real-toolchain tests (empty: look for one)")

unset(TOOLS_REAL_SWIFTC)
if(SWIFTC)
  set(TOOLS_REAL_SWIFTC "${SWIFTC}")
elseif(NOT "$ENV{SWIFTC}" STREQUAL "")
  set(TOOLS_REAL_SWIFTC "$ENV{SWIFTC}")
elseif(APPLE)
  execute_process(COMMAND xcrun --find swiftc OUTPUT_VARIABLE TOOLS_REAL_SWIFTC
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT TOOLS_REAL_SWIFTC)
  unset(TOOLS_REAL_SWIFTC)
  # Found afresh on every configure (NO_CACHE), so a toolchain installed later is picked up.
  find_program(TOOLS_REAL_SWIFTC NAMES swiftc PATHS /opt/swift/usr/bin NO_CACHE)
endif()
if(NOT TOOLS_REAL_SWIFTC)
  set(TOOLS_REAL_SWIFTC "")
endif()
message(STATUS "Swift compiler for the real-toolchain tests: ${TOOLS_REAL_SWIFTC}")
