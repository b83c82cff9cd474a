// Reads units through the index store library's C interface, looked up by name with dlsym; only
// the handful of entry points a unit's paths need are declared here.
#include "IndexStoreUnits.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace IndexStore {
namespace {

// The library's text value: bytes and a length, not terminated.
struct StringRef {
    const char* data;
    std::size_t length;
};

using Handle = void*; // a store, a unit reader, a dependency or an error: all opaque to callers

using UnitApplier = bool (*)(void* context, StringRef unitName);
using DependencyApplier = bool (*)(void* context, Handle dependency);

// Copies the bytes, so the result does not depend on how long the library keeps them. Null data
// becomes an empty string, as std::string must not be built from a null pointer.
std::string text(StringRef value) {
    return value.data == nullptr ? std::string() : std::string(value.data, value.length);
}

} // namespace

// The library's entry points as typed pointers, filled in by the constructor. Nothing checks these
// signatures against the loaded library, so each must match its C declaration exactly; a wrong one
// still compiles and binds.
struct Library::Api {
    const char* (*errorDescription)(Handle);
    void (*errorDispose)(Handle);
    Handle (*storeCreate)(const char* path, Handle* error);
    void (*storeDispose)(Handle);
    bool (*storeUnitsApply)(Handle store, unsigned sorted, void* context, UnitApplier applier);
    Handle (*unitReaderCreate)(Handle store, const char* unitName, Handle* error);
    void (*unitReaderDispose)(Handle);
    StringRef (*unitMainFile)(Handle);
    StringRef (*unitOutputFile)(Handle);
    bool (*unitDependenciesApply)(Handle reader, void* context, DependencyApplier applier);
    StringRef (*dependencyFilePath)(Handle);
};

namespace {

// Function is deduced from the field passed in, so the field's own type decides the cast. A
// missing symbol throws at load time, which keeps a null pointer from being called later.
template <typename Function>
void bind(void* handle, const char* name, const std::filesystem::path& library, Function& function) {
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr) {
        throw std::runtime_error(library.string() + " has no " + name);
    }
    function = reinterpret_cast<Function>(symbol);
}

// Takes the library's error, giving its description and disposing of it.
template <typename Api>
std::string describe(const Api& api, Handle error) {
    if (error == nullptr) return "unknown error";
    // Copied before the error is disposed of, because the returned pointer need not outlive it.
    std::string description = api.errorDescription(error);
    api.errorDispose(error);
    return description;
}

} // namespace

// RTLD_NOW makes a library with unresolved functions fail here and not at a later call; RTLD_LOCAL
// keeps its symbols from resolving those of libraries loaded afterwards.
Library::Library(const std::filesystem::path& path)
    : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)), api_(std::make_unique<Api>()) {
    if (handle_ == nullptr) {
        throw std::runtime_error("cannot load " + path.string() + ": " + ::dlerror());
    }
    // The destructor does not run for an object whose constructor throws, so a failed bind has to
    // close the handle here before passing the exception on.
    try {
        bind(handle_, "indexstore_error_get_description", path, api_->errorDescription);
        bind(handle_, "indexstore_error_dispose", path, api_->errorDispose);
        bind(handle_, "indexstore_store_create", path, api_->storeCreate);
        bind(handle_, "indexstore_store_dispose", path, api_->storeDispose);
        bind(handle_, "indexstore_store_units_apply_f", path, api_->storeUnitsApply);
        bind(handle_, "indexstore_unit_reader_create", path, api_->unitReaderCreate);
        bind(handle_, "indexstore_unit_reader_dispose", path, api_->unitReaderDispose);
        bind(handle_, "indexstore_unit_reader_get_main_file", path, api_->unitMainFile);
        bind(handle_, "indexstore_unit_reader_get_output_file", path, api_->unitOutputFile);
        bind(handle_, "indexstore_unit_reader_dependencies_apply_f", path, api_->unitDependenciesApply);
        bind(handle_, "indexstore_unit_dependency_get_filepath", path, api_->dependencyFilePath);
    } catch (...) {
        ::dlclose(handle_);
        throw;
    }
}

// Closing makes the pointers in the Api table unusable. Units already returned stay valid, since
// they hold their own strings.
Library::~Library() { ::dlclose(handle_); }

// Collects the names of all units first, then opens a reader for each in turn. One unit that
// cannot be read ends the whole call with an exception, and the units read before it are dropped.
std::vector<Unit> Library::units(const std::filesystem::path& store) const {
    const Api& api = *api_;
    Handle error = nullptr;
    const Handle opened = api.storeCreate(store.c_str(), &error);
    if (opened == nullptr) {
        throw std::runtime_error("cannot open index store " + store.string() + ": " + describe(api, error));
    }
    // Declared ahead of the readers, so the store is disposed of after them, also when a unit
    // throws.
    const std::unique_ptr<void, void (*)(Handle)> storeOwner(opened, api.storeDispose);

    std::vector<std::string> names;
    // A C function pointer can carry no captures, so the vector travels through the context
    // argument and is cast back inside.
    api.storeUnitsApply(opened, 1, &names, [](void* context, StringRef name) {
        static_cast<std::vector<std::string>*>(context)->push_back(text(name));
        return true;
    });
    // Fixes the order of the result by plain string comparison, whatever order the library
    // delivered.
    std::sort(names.begin(), names.end());

    std::vector<Unit> units;
    for (const auto& name : names) {
        const Handle reader = api.unitReaderCreate(opened, name.c_str(), &error);
        if (reader == nullptr) {
            throw std::runtime_error("cannot read unit " + name + " of " + store.string() + ": " +
                                     describe(api, error));
        }
        // Lives for one pass of the loop, so at most one reader is open at a time.
        const std::unique_ptr<void, void (*)(Handle)> readerOwner(reader, api.unitReaderDispose);
        Unit unit{name, text(api.unitMainFile(reader)), text(api.unitOutputFile(reader)), {}};
        // The callback gets a single pointer but needs both the entry points and the list to fill.
        struct Context {
            const Api* api;
            std::vector<std::string>* paths;
        } context{&api, &unit.dependencies};
        api.unitDependenciesApply(reader, &context, [](void* opaque, Handle dependency) {
            const auto* found = static_cast<Context*>(opaque);
            // A dependency without a path is kept as an empty string, not skipped.
            found->paths->push_back(text(found->api->dependencyFilePath(dependency)));
            return true;
        });
        // Moved only after the dependencies are in, because the context points into this unit.
        units.push_back(std::move(unit));
    }
    return units;
}

} // namespace IndexStore
