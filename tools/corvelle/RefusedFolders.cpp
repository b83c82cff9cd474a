// The refused folders behind one lock (they are rare: a records folder of another owner, a folder
// the system's access rules close), and their warnings: "warning: " lines, which Xcode lists as
// issues of the build phase.
#include "RefusedFolders.hpp"

#include "WriteAll.hpp"

#include <algorithm>
#include <system_error>
#include <unistd.h>

namespace Corvelle {

void RefusedFolders::add(const std::filesystem::path& folder, int error) {
    const std::lock_guard lock(mutex_);
    folders_.push_back({folder, error});
}

std::vector<RefusedFolder> RefusedFolders::sorted() const {
    std::vector<RefusedFolder> folders;
    {
        const std::lock_guard lock(mutex_);
        folders = folders_;
    }
    std::sort(folders.begin(), folders.end(),
              [](const RefusedFolder& a, const RefusedFolder& b) { return a.path < b.path; });
    // A folder on the way to several waiting ones may refuse each of them.
    folders.erase(std::unique(folders.begin(), folders.end(),
                              [](const RefusedFolder& a, const RefusedFolder& b) { return a.path == b.path; }),
                  folders.end());
    return folders;
}

std::string warningAbout(const RefusedFolder& folder) {
    return "warning: cannot make the index records writable: cannot open \"" + folder.path.string() +
           "\": " + std::generic_category().message(folder.error) + "\n";
}

void warnAbout(const std::vector<RefusedFolder>& folders) {
    for (const auto& folder : folders) Platform::writeAll(STDERR_FILENO, warningAbout(folder));
}

} // namespace Corvelle
