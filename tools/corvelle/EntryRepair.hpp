// The permission repair's steps on one entry of an open folder: giving it its fixed mode, and
// opening it as a folder to walk. An entry that has gone since its folder was read is passed over.
#pragma once

#include "FileDescriptor.hpp"

#include <filesystem>
#include <sys/types.h>

namespace Corvelle {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kRecordMode = 0644;

// Whether a call on an entry failed because the entry is no longer there as it was read: it was
// removed (ENOENT) or renamed and something that is no folder took its place on the way (ENOTDIR).
bool hasGone(int error) noexcept;

// What the repair did with one entry: whether it is a folder to walk, and whether its mode was set.
struct RepairedEntry {
    bool walkInto = false;
    bool modeSet = false;
};

// Gives the entry `name` of the open folder `folder` its fixed mode, read and set without
// following a link, and only where it differs: 0755 for a folder, 0644 for a regular file. Links,
// FIFOs, sockets and device nodes are passed over, and so is an entry that has gone or become a
// link before its mode is set. Throws ToolCommon::FileError naming `folderPath / name` (the
// folder's path is `folderPath`; the join is made only for the message) when the kind cannot be
// read ("cannot read the type of") or the mode cannot be set ("cannot set permissions").
RepairedEntry repairEntry(int folder, const char* name, const std::filesystem::path& folderPath);

// Sets the record mode of the entry `name` of `folder`, which its folder's read gave as a regular
// file, without reading it first and without following a link: one call where most entries need
// it. An entry that has gone is passed over; any other failure (a link swapped in, another owner's
// record whose mode may be right) is left to `repairEntry`'s look, whose answer and errors are
// then this one's. Its mode counts as set when the call succeeded. (Folders are always read
// first: one swapped for a record or a FIFO would be given a folder's mode.)
RepairedEntry repairRecordUnseen(int folder, const char* name, const std::filesystem::path& folderPath);

// A folder opened for the walk, or why not: `refusal` is the error number (EACCES) of a folder
// the run may not open; with neither, the folder has gone or become a link and is passed over.
struct OpenedFolder {
    Platform::FileDescriptor file;
    int refusal = 0;
};

// Opens the folder entry `name` of the open folder `parent` without following a link. Throws
// ToolCommon::FileError "cannot open directory" naming `path` for any other failure.
OpenedFolder openFolderEntry(int parent, const char* name, const std::filesystem::path& path);

} // namespace Corvelle
