# Third-party libraries, all from the system's packages: Boost.JSON (static), CLI11 and GoogleTest.
# The macOS cross build takes only their headers (MacOSDependencies.cmake).
if(APPLE AND CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/MacOSDependencies.cmake)
  return()
endif()
set(Boost_USE_STATIC_LIBS ON)
find_package(boost_json 1.75 REQUIRED CONFIG)
find_package(CLI11 2.1 REQUIRED CONFIG)
if(TOOLS_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  include(${CMAKE_CURRENT_LIST_DIR}/TestDiscovery.cmake)
endif()
