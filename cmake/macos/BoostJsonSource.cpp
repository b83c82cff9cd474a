// Boost.JSON compiled into the macOS programs from its header-only source: the one translation
// unit of the macOS build that holds the library's code, so no Linux library is linked into it.
#include <boost/json/src.hpp>
