// Makes the folder with mkdtemp, so that parallel tests never share one, and removes it whole, even
// after a test took its owner's access to parts of it away.
#include "TemporaryFolder.hpp"

#include <stdlib.h>
#include <unistd.h> // mkdtemp on macOS, which declares it here rather than in <stdlib.h>

#include <cerrno>
#include <iostream>
#include <system_error>

namespace fs = std::filesystem;

namespace TestSupport {
namespace {

// Gives the owner full access to `folder` and everything below it that can be reached.
void restoreOwnerAccess(const fs::path& folder) {
    std::error_code error;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink(error)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
}

} // namespace

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "tools-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = fs::canonical(pattern);
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
    if (error) {
        restoreOwnerAccess(path_);
        fs::remove_all(path_, error);
    }
    if (error) std::cerr << "could not remove " << path_ << ": " << error.message() << '\n';
}

} // namespace TestSupport
