// Boost.JSON compiled from its header-only source with the build's own compiler and C++ library: the
// one translation unit of a from-source build that holds the library's code (SourceDependencies.cmake).
#include <boost/json/src.hpp>
