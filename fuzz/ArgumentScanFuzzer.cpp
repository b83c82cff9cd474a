// Fuzz target: brassard's argument scan over a command line and response files, compared with
// a model of the scan. The input is parts split at NUL bytes: the command line, one element per
// line, then the contents of each response file. An element "@x" names response file number x[0]
// modulo the count, or one that does not exist when that number is the count itself.
#include "FuzzSupport.hpp"

#include "ArgumentScan.hpp"
#include "Messages.hpp"

#include <optional>
#include <system_error>

namespace {

using Brassard::PathKey;

struct Input {
    std::vector<std::string> arguments;
    std::vector<std::string> responseFiles; // their contents
};

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::string responseFileName(std::size_t number) { return "response-" + std::to_string(number); }

// Writes the response files and points every "@" element at one of them (or at a missing one).
Input prepare(std::string_view bytes) {
    const std::vector<std::string_view> parts = split(bytes, '\0');
    Input input;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        input.responseFiles.emplace_back(parts[i]);
        Fuzzing::writeScratchFile(responseFileName(i - 1), parts[i]);
    }
    for (const std::string_view element : split(parts[0], '\n')) {
        if (element.empty() || element.front() != '@') {
            input.arguments.emplace_back(element);
            continue;
        }
        const std::size_t choice = element.size() > 1 ? static_cast<unsigned char>(element[1]) : 0;
        const std::size_t number = choice % (input.responseFiles.size() + 1);
        const std::string name = number == input.responseFiles.size() ? "missing" : responseFileName(number);
        input.arguments.push_back("@" + (Fuzzing::scratchFolder() / name).string());
    }
    return input;
}

// The scan as the compiler stub describes it, written plainly: one pass over items with the
// previous item's text kept, response file lines unquoted, carriage returns before line feeds
// and empty lines dropped.
class ModelScan {
public:
    explicit ModelScan(std::string workingDirectory) : cwd_(std::move(workingDirectory)) {}

    // Nothing when a response file is missing.
    std::optional<Brassard::ScanResult> run(const Input& input) {
        for (const std::string& element : input.arguments) {
            if (element.empty() || element.front() != '@') {
                item(element);
                continue;
            }
            const std::string name = std::filesystem::path(element.substr(1)).filename().string();
            if (name == "missing") return std::nullopt;
            readResponseFile(input.responseFiles.at(std::stoul(name.substr(name.find('-') + 1))));
        }
        if (result_.paths[PathKey::outputFileMap]) result_.isPreviewThunk = false;
        return result_;
    }

private:
    void readResponseFile(std::string_view contents) {
        std::vector<std::string_view> lines = split(contents, '\n');
        for (std::string_view line : lines) {
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty()) continue;
            if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
                line = line.substr(1, line.size() - 2);
            } else if (line == "\"") {
                line = {};
            }
            item(line);
        }
    }

    void item(std::string_view text) {
        if (previous_ && Brassard::pathKeyFromRawValue(*previous_)) {
            result_.paths[*Brassard::pathKeyFromRawValue(*previous_)] = absolute(text);
            previous_.reset();
        } else if (text == "-wmo" || text == "-whole-module-optimization") {
            result_.isWMO = true;
        } else if (text.size() >= 20 && text.substr(text.size() - 20) == ".preview-thunk.swift") {
            result_.isPreviewThunk = true;
        } else {
            previous_ = std::string(text);
        }
    }

    std::string absolute(std::string_view text) const {
        std::string path = !text.empty() && text.front() == '/' ? std::string(text)
                           : text.empty()                        ? cwd_
                           : cwd_.ends_with('/')                 ? cwd_ + std::string(text)
                                                                 : cwd_ + "/" + std::string(text);
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    }

    std::string cwd_;
    std::optional<std::string> previous_;
    Brassard::ScanResult result_;
};

// The product's scan; nothing when it failed, which it may do only for a response file.
std::optional<Brassard::ScanResult> scan(const Input& input) {
    try {
        return Brassard::processArgs(input.arguments);
    } catch (const Brassard::StubError& error) {
        Fuzzing::require(std::string_view(error.what()).find("response file") != std::string_view::npos,
                         "a failed read names the response file");
        return std::nullopt;
    }
}

void checkPaths(const Brassard::Paths& paths) {
    for (const auto& slot : paths.slots) {
        if (!slot) continue;
        Fuzzing::require(!slot->empty() && slot->front() == '/', "stored paths are absolute");
        Fuzzing::require(*slot == "/" || slot->back() != '/', "stored paths have no trailing /");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input input = prepare(Fuzzing::bytesOf(data, size));
    const std::optional<Brassard::ScanResult> result = scan(input);
    const std::optional<Brassard::ScanResult> expected = ModelScan(std::filesystem::current_path().string()).run(input);
    Fuzzing::require(result.has_value() == expected.has_value(), "the scan fails exactly for a missing response file");
    if (!result) return 0;
    Fuzzing::require(result->isWMO == expected->isWMO, "isWMO as the model has it");
    Fuzzing::require(result->isPreviewThunk == expected->isPreviewThunk, "isPreviewThunk as the model has it");
    Fuzzing::require(result->paths == expected->paths, "the paths as the model has them");
    Fuzzing::require(!(result->isPreviewThunk && result->paths[PathKey::outputFileMap]),
                     "an output file map cancels the preview thunk");
    checkPaths(result->paths);
    return 0;
}
