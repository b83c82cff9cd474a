// Only the first non-empty PATH piece counts: a matching directory later on PATH is not looked
// for, so the answer always comes from the Xcode that Xcode itself put first.
#include "VersionQuery.hpp"

#include "Messages.hpp"
#include "SubProcess.hpp"
#include "Toolchain.hpp"

#include <cstdlib>

namespace Brassard {
namespace {

constexpr std::string_view kXcodeBinSuffix = "/Contents/Developer/usr/bin";
constexpr std::size_t kUsrBinLength = 8; // "/usr/bin"

} // namespace

bool isVersionQuery(const std::vector<std::string>& args) noexcept {
    return args.size() == 2 && (args[1] == "--version" || args[1] == "-v");
}

std::optional<std::string_view> firstNonEmptyPiece(std::string_view pathVariable) noexcept {
    while (!pathVariable.empty()) {
        const std::size_t colon = pathVariable.find(':');
        const std::string_view piece = pathVariable.substr(0, colon);
        if (!piece.empty()) return piece;
        if (colon == std::string_view::npos) break;
        pathVariable.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::optional<std::string_view> developerDirFromBinPath(std::string_view piece) noexcept {
    if (!piece.ends_with(kXcodeBinSuffix)) return std::nullopt;
    piece.remove_suffix(kUsrBinLength);
    return piece;
}

std::int32_t answerVersionQuery(const std::vector<std::string>& args) {
    const char* pathVariable = std::getenv("PATH");
    if (pathVariable == nullptr) {
        writeMessage("error: PATH not set");
        return 1;
    }
    // A PATH of empty pieces names no Xcode either: the same report as a non-Xcode first piece.
    const std::optional<std::string_view> piece = firstNonEmptyPiece(pathVariable);
    const std::optional<std::string_view> developerDir = piece ? developerDirFromBinPath(*piece) : std::nullopt;
    if (!developerDir) {
        writeMessage("error: Xcode based bin PATH not set");
        return 1;
    }
    return runSubProcess(compilerPath(*developerDir), {args.back()});
}

} // namespace Brassard
