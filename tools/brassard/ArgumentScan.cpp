// One walk over the command line, items from response files handled exactly like the command
// line's own; only the previous item's key is kept, since nothing else of it is ever looked at.
#include "ArgumentScan.hpp"

#include "FileContents.hpp"

#include <cerrno>
#include <unistd.h>

namespace Brassard {
namespace {

constexpr std::array<std::string_view, kPathKeyCount> kRawValues = {
    "-emit-module-path",
    "-emit-objc-header-path",
    "-output-file-map",
    "-sdk",
};

constexpr std::string_view kPreviewThunkSuffix = ".preview-thunk.swift";

// The working directory, asked for only when a relative path needs it and then kept for the scan.
// When it cannot be had (it was removed), relative paths stay relative: system calls on them
// still resolve against the same directory.
class WorkingDirectory {
public:
    std::string_view get() {
        if (!known_) {
            known_ = true;
            std::string buffer(4096, '\0');
            for (;;) {
                if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
                    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
                    path_ = std::move(buffer);
                    break;
                }
                if (errno != ERANGE) break;
                buffer.resize(buffer.size() * 2);
            }
        }
        return path_;
    }

private:
    bool known_ = false;
    std::string path_;
};

class Scan {
public:
    void handleElement(const std::string& element) {
        if (!element.empty() && element.front() == '@') {
            readResponseFile(element.substr(1));
        } else {
            handleItem(element);
        }
    }

    ScanResult finish() {
        if (result_.paths[PathKey::outputFileMap]) result_.isPreviewThunk = false;
        return std::move(result_);
    }

private:
    void handleItem(std::string_view item) {
        if (previousKey_) {
            result_.paths[*previousKey_] = pathFromItem(item);
            previousKey_.reset();
        } else if (item == "-wmo" || item == "-whole-module-optimization") {
            result_.isWMO = true;
        } else if (item.ends_with(kPreviewThunkSuffix)) {
            result_.isPreviewThunk = true;
        } else {
            previousKey_ = pathKeyFromRawValue(item);
        }
    }

    // One item per line. A carriage return before the line feed belongs to the line ending, and
    // lines left empty are no items; a line wrapped in double quotes loses that one pair only.
    void readResponseFile(const std::string& path) {
        const FileBytes contents = readWholeFile(path, "response file");
        std::string_view rest = contents;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (line.empty()) continue;
            if (line.front() == '"' && line.back() == '"') {
                line = line.size() == 1 ? std::string_view() : line.substr(1, line.size() - 2);
            }
            handleItem(line);
        }
    }

    std::string pathFromItem(std::string_view item) {
        if (item.starts_with('/')) return absolutePath(item, {});
        return absolutePath(item, cwd_.get());
    }

    ScanResult result_;
    std::optional<PathKey> previousKey_;
    WorkingDirectory cwd_;
};

} // namespace

std::string_view rawValue(PathKey key) noexcept {
    return kRawValues[static_cast<std::size_t>(key)];
}

std::optional<PathKey> pathKeyFromRawValue(std::string_view text) noexcept {
    // Every raw value starts with "-" and has at least four characters, so most items (file
    // names, option values) are turned away by these two tests before the table is searched.
    if (text.size() < 4 || text.front() != '-') return std::nullopt;
    for (std::size_t i = 0; i < kPathKeyCount; ++i) {
        if (text == kRawValues[i]) return static_cast<PathKey>(i);
    }
    return std::nullopt;
}

std::string absolutePath(std::string_view text, std::string_view workingDirectory) {
    std::string path;
    if (text.starts_with('/') || workingDirectory.empty()) {
        path = text;
    } else {
        path.reserve(workingDirectory.size() + 1 + text.size());
        path.append(workingDirectory);
        if (!text.empty()) {
            if (path.back() != '/') path.push_back('/');
            path.append(text);
        }
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

ScanResult processArgs(const std::vector<std::string>& args) {
    Scan scan;
    for (const std::string& element : args) scan.handleElement(element);
    return scan.finish();
}

} // namespace Brassard
