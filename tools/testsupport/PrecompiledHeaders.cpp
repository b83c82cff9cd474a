// The source of the target whose precompiled headers every test target shares (the C++ library's
// and GoogleTest's, cmake/PrecompiledHeaders.cmake): it holds no code of its own.
