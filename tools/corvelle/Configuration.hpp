// The run configuration that every per-target import receives, and the rules that derive it from
// the execution root and Xcode's build settings: pure text rules, and the paths' locations.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Corvelle {

// Computed once per run by the main sequence and handed unchanged to every import.
struct RunConfiguration {
    std::filesystem::path into;  // Xcode's index data store
    std::string arch;
    std::string developerDir;
    std::string indexImport;     // path of the index import tool
    std::string objectFilePrefix;
    std::string projectDirPrefix;
    std::string srcRoot;
    std::string xcodeExecutionRoot;
    std::string xcodeOutputBase;
};

// PROJECT_DIR followed by "/" (a value that already ends in "/" gets a second one).
std::string projectDirPrefix(std::string_view projectDir);

// The raw execution root without a leading "/private" (a test on characters, not components).
std::string xcodeExecutionRoot(std::string_view rawExecutionRoot);

// PROJECT_TEMP_DIR rewritten for ACTION: the index build's intermediates path becomes the normal
// build's, and for any other action a previews intermediates folder collapses to its parent's.
std::string objectFilePrefix(std::string_view projectTempDir, std::string_view action);

// The execution root without its last two components: /ob/execroot/_main gives /ob.
std::string xcodeOutputBase(std::string_view executionRoot);

// The first space-separated word of ARCHS, or nothing when it holds none.
std::optional<std::string> firstArchitecture(std::string_view archs);

// True when XCODE_VERSION_ACTUAL is a decimal integer of at most 1629, which selects
// LEGACY_INDEX_IMPORT; any other text selects INDEX_IMPORT.
bool usesLegacyIndexImport(std::string_view xcodeVersionActual);

// The records folder of an index data store: "v5/records" inside it.
std::filesystem::path recordsFolder(const std::filesystem::path& into);

// A path from the command line, the environment or a filelist as an absolute location without
// a trailing "/"; a relative path is taken against the current directory. Throws
// ToolCommon::FileError naming the path when the current directory cannot be found.
std::filesystem::path fileLocation(const std::string& path);

} // namespace Corvelle
