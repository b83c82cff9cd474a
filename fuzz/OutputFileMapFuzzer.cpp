// Fuzz target: the output file map handling of brassard short of touching files: the whole-file
// read, the event parse fed whole and in pieces, and the paths derived from what it yields.
#include "FuzzSupport.hpp"

#include "FileContents.hpp"
#include "Messages.hpp"
#include "OutputFileMap.hpp"
#include "Placeholders.hpp"

#include <optional>
#include <stdexcept>

namespace {

const std::string kMapName = "App-OutputFileMap.json";

// The facts, or nothing when the document was refused (with an error that names the map).
std::optional<Brassard::OutputFileMapFacts> parse(std::string_view document, const std::string& path,
                                                  std::size_t chunkSize) {
    try {
        // Only a StubError counts as a refusal; an exception of another type leaves the target
        // uncaught and ends the run as a crash.
        return Brassard::parseOutputFileMap(document, path, chunkSize);
    } catch (const Brassard::StubError& error) {
        Fuzzing::require(std::string_view(error.what()).find(path) != std::string_view::npos,
                         "a refused map is named in the error");
        return std::nullopt;
    }
}

void checkDerivedPaths(std::string_view text) {
    // Drops 0, 5, 10, 15 and 20 characters, so a short text is also asked to lose more than it
    // has. Text that is not UTF-8 is held only to the prefix rule.
    for (std::size_t count = 0; count <= 20; count += 5) {
        const std::string_view kept = Brassard::dropLastCharacters(text, count);
        Fuzzing::require(text.substr(0, kept.size()) == kept, "dropping characters keeps a prefix");
        if (Fuzzing::modelIsValidUTF8(text)) {
            Fuzzing::require(Fuzzing::modelIsValidUTF8(kept), "dropping characters cuts no UTF-8 sequence");
        }
    }
    const std::string companion = Brassard::companionPath(text, "swiftdoc");
    Fuzzing::require(companion.ends_with(".swiftdoc"), "a companion path ends with its extension");
    // 9 is the length of ".swiftdoc" with its dot, the most the result may grow when no extension
    // is taken away.
    Fuzzing::require(companion.size() <= text.size() + 9, "a companion path replaces at most the extension");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = Fuzzing::bytesOf(data, size);
    const std::string path = Fuzzing::writeScratchFile(kMapName, bytes).string();
    const Brassard::FileBytes document = Brassard::readWholeFile(path, "output file map");
    Fuzzing::require(document.view() == bytes, "the whole file is read");

    const auto whole = parse(document, path, 0);
    // Pieces are 1 to 7 bytes long, so they can split tokens and UTF-8 sequences; an input of 10
    // bytes is fed 4 at a time. Taking the length from the size makes a failing input repeat
    // exactly.
    const auto pieces = parse(document, path, 1 + size % 7);
    // This must come before the comparisons below: once both results are known to agree, the early
    // return for an empty `whole` also ensures that `pieces` holds a value.
    Fuzzing::require(whole.has_value() == pieces.has_value(), "feeding in pieces refuses the same documents");
    if (!whole) return 0;
    Fuzzing::require(whole->isObjectOfObjects == pieces->isObjectOfObjects, "feeding in pieces finds the same shape");
    Fuzzing::require(whole->dependencies == pieces->dependencies, "feeding in pieces finds the same dependencies");
    if (!whole->isObjectOfObjects) Fuzzing::require(whole->dependencies.empty(), "only an object of objects has dependencies");
    for (const std::string& dependency : whole->dependencies) {
        Fuzzing::require(Fuzzing::modelIsValidUTF8(dependency), "a dependency path is UTF-8");
        checkDerivedPaths(dependency);
    }
    // The raw input also goes through the path checks, since dependencies are required to be UTF-8
    // and would not bring malformed text there. The cut at 256 bytes may itself split a sequence.
    checkDerivedPaths(bytes.substr(0, 256));
    return 0;
}
