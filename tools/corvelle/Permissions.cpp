// The permission repair walk. The entry's type comes from the directory read itself, so an item
// costs one chmod and no extra stat.
#include "Permissions.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace Corvelle {
namespace fs = std::filesystem;

void setWritePermissions(const fs::path& folder) {
    const auto options = fs::directory_options::skip_permission_denied;
    for (auto it = fs::recursive_directory_iterator(folder, options); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::file_type type = it->symlink_status().type();
        if (type == fs::file_type::symlink) continue; // a link's target is not ours to change
        const mode_t mode = type == fs::file_type::directory ? 0755 : 0644;
        if (::chmod(it->path().c_str(), mode) != 0) {
            throw fs::filesystem_error("cannot set permissions", it->path(),
                                       std::error_code(errno, std::generic_category()));
        }
    }
}

} // namespace Corvelle
