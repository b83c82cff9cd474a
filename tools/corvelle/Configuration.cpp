// Derivation rules of the run configuration: plain text operations on build-setting values, each
// a pure function so that the exact texts are tested as tables; only a location reads the folder.
#include "Configuration.hpp"

#include "Errors.hpp"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <vector>

namespace Corvelle {
namespace {

// Every non-overlapping occurrence of `from`, left to right, replaced by `to`.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(from, start)) != std::string_view::npos;
         start = found + from.size()) {
        result.append(text.substr(start, found - start)).append(to);
    }
    result.append(text.substr(start));
    return result;
}

// Every match of "Intermediates\.noindex/Previews/[^/]*/Intermediates\.noindex", searched left to
// right without overlaps, replaced by "Intermediates.noindex". Since "[^/]*" cannot cross a "/",
// a match at a position is the fixed head, the rest of that component, and the fixed tail.
std::string collapsePreviewIntermediates(std::string_view text) {
    constexpr std::string_view head = "Intermediates.noindex/Previews/";
    constexpr std::string_view tail = "/Intermediates.noindex";
    std::string result;
    std::size_t copied = 0;
    std::size_t searchFrom = 0;
    for (std::size_t found; (found = text.find(head, searchFrom)) != std::string_view::npos;) {
        const std::size_t component = found + head.size();
        const std::size_t slash = text.find('/', component);
        if (slash != std::string_view::npos && text.substr(slash, tail.size()) == tail) {
            result.append(text.substr(copied, found - copied)).append("Intermediates.noindex");
            copied = searchFrom = slash + tail.size();
        } else {
            searchFrom = found + 1;
        }
    }
    result.append(text.substr(copied));
    return result;
}

} // namespace

std::string projectDirPrefix(std::string_view projectDir) { return std::string(projectDir) + "/"; }

std::string xcodeExecutionRoot(std::string_view rawExecutionRoot) {
    constexpr std::string_view prefix = "/private";
    if (rawExecutionRoot.substr(0, prefix.size()) == prefix) rawExecutionRoot.remove_prefix(prefix.size());
    return std::string(rawExecutionRoot);
}

std::string objectFilePrefix(std::string_view projectTempDir, std::string_view action) {
    if (action == "indexbuild") {
        return replaceAll(projectTempDir, "/Index.noindex/Build/Intermediates.noindex/",
                          "/Build/Intermediates.noindex/");
    }
    return collapsePreviewIntermediates(projectTempDir);
}

std::string xcodeOutputBase(std::string_view executionRoot) {
    // Splitting at every "/" and dropping the last two parts ends the text at its
    // second-to-last "/"; with fewer than two slashes nothing is left.
    const std::size_t last = executionRoot.rfind('/');
    if (last == std::string_view::npos || last == 0) return {};
    const std::size_t secondLast = executionRoot.rfind('/', last - 1);
    if (secondLast == std::string_view::npos) return {};
    return std::string(executionRoot.substr(0, secondLast));
}

std::optional<std::string> firstArchitecture(std::string_view archs) {
    const std::size_t begin = archs.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    const std::size_t end = archs.find(' ', begin);
    return std::string(archs.substr(begin, end == std::string_view::npos ? end : end - begin));
}

bool usesLegacyIndexImport(std::string_view xcodeVersionActual) {
    std::string_view digits = xcodeVersionActual;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
    // from_chars takes the minus sign itself and reports values outside the 64-bit range.
    const std::string_view number = negative ? xcodeVersionActual : digits;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return error == std::errc() && end == number.data() + number.size() && value <= 1629;
}

std::filesystem::path recordsFolder(const std::filesystem::path& into) { return into / "v5" / "records"; }

std::filesystem::path fileLocation(const std::string& path) {
    // An empty path names the current directory, as it does for the platform's file locations.
    std::error_code error;
    std::string text;
    if (path.empty()) {
        text = std::filesystem::current_path(error).string();
        if (error) throw ToolCommon::FileError("cannot get current path", error);
    } else {
        text = std::filesystem::absolute(path, error).string();
        if (error) throw ToolCommon::FileError("cannot make absolute path", path, error);
    }
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

} // namespace Corvelle
