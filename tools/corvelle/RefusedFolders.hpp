// The folders the permission repair may not open, whose records keep their modes: gathered from
// every thread of the walk, and told to the user as one warning line each.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace Corvelle {

// A folder the repair passed over, and the error (EACCES) that refused it.
struct RefusedFolder {
    std::filesystem::path path;
    int error = 0;
};

// The refusals of one walk, added from any thread.
class RefusedFolders {
public:
    void add(const std::filesystem::path& folder, int error);
    // Every folder refused so far, once, ordered by path.
    std::vector<RefusedFolder> sorted() const;

private:
    mutable std::mutex mutex_;
    std::vector<RefusedFolder> folders_;
};

// The line that tells of `folder`, ended by a line feed:
// warning: cannot make the index records writable: cannot open "PATH": REASON
std::string warningAbout(const RefusedFolder& folder);

// Writes each folder's warning to standard error; a write that fails is not reported.
void warnAbout(const std::vector<RefusedFolder>& folders);

} // namespace Corvelle
