// Fillers that leave a file system no room: one file grown until its space is used up, or empty
// files made until its inodes are.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace Faults {

// Uses up the space of a file system: one file grown until ENOSPC. Returns the bytes written.
std::size_t fillBlocks(const std::filesystem::path& file);

// Uses up the inodes of a file system: empty files "<prefix><n>" until ENOSPC. Returns their count.
std::size_t fillInodes(const std::filesystem::path& folder, const std::string& prefix);

} // namespace Faults
