// Reading the compiler's output file map: a strict, depth-bounded JSON event parse that keeps
// only the inner "dependencies" strings and whether the document is an object of objects.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Brassard {

// Nesting bound for the parse. The maps Xcode writes are two levels deep; the bound only keeps
// a hostile or broken file from taking the stack, and a deeper document is an error.
constexpr std::size_t kOutputFileMapMaxDepth = 64;

struct OutputFileMapFacts {
    // True when the top level is an object and every member value of it is an object.
    bool isObjectOfObjects = false;
    // The string values of the members named "dependencies" of the inner objects, in document
    // order; a repeated name counts once per inner object, its last value deciding. Empty when
    // the document is not an object of objects.
    std::vector<std::string> dependencies;
};

// Parses `document`, which was read from `path` (named in the error text). Invalid JSON, invalid
// UTF-8, comments, trailing commas, nesting deeper than the bound and a dependency path that would
// be touched holding a NUL character fail with StubError.
// `chunkSize` feeds the parser that many bytes at a time (0: all at once), as a file read in
// pieces would; the result does not depend on it.
OutputFileMapFacts parseOutputFileMap(std::string_view document, const std::string& path,
                                      std::size_t chunkSize = 0);

} // namespace Brassard
