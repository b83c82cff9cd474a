// The units of a real index store as the toolchain's index store library reads them: for each
// compile recorded in the store, its main source, its output file and the files it depended on.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace IndexStore {

// One unit: what one compile of one source (or one module) recorded.
struct Unit {
    std::string name;
    std::string mainFile;                   // empty for a unit without one (a module's own unit)
    std::string outputFile;
    std::vector<std::string> dependencies;  // file paths of its unit, record and file dependencies
};

// The toolchain's index store library (libIndexStore), loaded at run time through its C interface,
// so nothing needs it to build. Throws std::runtime_error naming the library when it cannot be loaded.
class Library {
public:
    explicit Library(const std::filesystem::path& path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Every unit of the store at `store`, ordered by unit name. Throws std::runtime_error with the
    // library's own description when the store or one of its units cannot be read.
    std::vector<Unit> units(const std::filesystem::path& store) const;

private:
    struct Api;
    void* handle_;
    std::unique_ptr<Api> api_;
};

} // namespace IndexStore
