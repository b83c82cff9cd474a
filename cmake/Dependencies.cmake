# Third-party libraries: Boost.JSON, CLI11 and GoogleTest, from the system's packages. By default
# as the packages built them (Boost.JSON and GoogleTest static); a build with another C++ library
# compiles those two from source (SourceDependencies.cmake), the macOS cross build always.
option(TOOLS_DEPENDENCIES_FROM_SOURCE
       "Compile Boost.JSON and GoogleTest from source with the build's own C++ library (preset linux-libcxx)" OFF)
set(TOOLS_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH
    "GoogleTest's source tree, for builds that compile it (Debian's package googletest)")

if(APPLE AND CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/MacOSDependencies.cmake)
elseif(TOOLS_DEPENDENCIES_FROM_SOURCE)
  find_package(CLI11 2.1 REQUIRED CONFIG)
  include(${CMAKE_CURRENT_LIST_DIR}/SourceDependencies.cmake)
else()
  # Debian's Boost.JSON and GoogleTest libraries are built for libstdc++ and do not link with libc++.
  if(NOT APPLE AND CMAKE_CXX_FLAGS MATCHES "-stdlib=libc\\+\\+")
    message(FATAL_ERROR "A libc++ build on Linux needs TOOLS_DEPENDENCIES_FROM_SOURCE=ON (preset linux-libcxx)")
  endif()
  set(Boost_USE_STATIC_LIBS ON)
  find_package(boost_json 1.75 REQUIRED CONFIG)
  find_package(CLI11 2.1 REQUIRED CONFIG)
  if(TOOLS_BUILD_TESTS)
    find_package(GTest REQUIRED)
  endif()
endif()

if(TOOLS_BUILD_TESTS)
  include(GoogleTest)
  include(${CMAKE_CURRENT_LIST_DIR}/TestDiscovery.cmake)
endif()
