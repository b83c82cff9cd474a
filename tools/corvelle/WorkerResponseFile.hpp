// A worker's response files as one file of its own, rewritten for each import and linked under
// that import's new name: a fresh file per import costs its pages, and their freeing, every time.
#pragma once

#include "FileDescriptor.hpp"

#include <string>
#include <string_view>

namespace Corvelle {

// The file is made at the first write, mode 0600, under a hidden random name of its own
// (".corvelle-response-" and a UUID) in the folder of the response files, and that name is
// removed when the object ends. Each write rewrites the file's bytes in place and then gives it the
// import's name, which the import removes again as it would a file of its own (a TemporaryFile
// does); so the name exists only once the file holds the whole text, and never outlives the import.
// Where links cannot be made (another file system, one without hard links), it writes each file
// anew (writeNewFile) from then on. One worker's: never used by two threads at once.
class WorkerResponseFile {
public:
    WorkerResponseFile() = default;
    ~WorkerResponseFile();
    WorkerResponseFile(const WorkerResponseFile&) = delete;
    WorkerResponseFile& operator=(const WorkerResponseFile&) = delete;

    // Makes `path`, a name nothing is at yet, a file holding exactly `contents`, as writeNewFile
    // does: anything already at `path` (a link too) is refused with "File exists", and every
    // failure is a ToolCommon::FileError naming `path`.
    void write(const std::string& path, std::string_view contents);

private:
    // Makes the file in `folder` (ending in "/"); without it when it cannot be made.
    void make(std::string_view folder);
    // Removes the hidden name and closes the file.
    void drop() noexcept;

    Platform::FileDescriptor file_;
    std::string folder_; // where the file and every name it is given are, ending in "/"
    std::string hidden_; // its own name in folder_
    bool linksRefused_ = false;
};

} // namespace Corvelle
