// The manual pages against the programs: each renders with no groff warning, and its ENVIRONMENT
// section names every variable its program (and corvelle's phase script) reads.
#include "ChildRun.hpp"
#include "Files.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

using TestSupport::readFile;

const fs::path kSourceRoot = SOURCE_ROOT;
const std::string kGroff = GROFF; // empty when CMake found none

bool isNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool isVariableName(std::string_view text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text.front()))) return false;
    for (char c : text) {
        if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_')) {
            return false;
        }
    }
    return true;
}

// The names in `call("NAME"` throughout `text`: the variables a C++ source reads by name.
void addLiteralArguments(const std::string& text, std::string_view call, std::set<std::string>& names) {
    for (std::size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
        if (at > 0 && isNameCharacter(text[at - 1])) continue; // a longer name ending in `call`
        std::size_t start = at + call.size();
        while (start < text.size() && text[start] == ' ') ++start;
        if (start + 1 >= text.size() || text[start] != '(' || text[start + 1] != '"') continue;
        const std::size_t end = text.find('"', start + 2);
        const std::string name = text.substr(start + 2, end - start - 2);
        if (isVariableName(name)) names.insert(name);
    }
}

// Every variable the C++ sources directly in `folders` read, through getenv or the driver's
// getEnvironmentVariable.
std::set<std::string> variablesReadBySources(const std::vector<fs::path>& folders) {
    std::set<std::string> names;
    for (const auto& folder : folders) {
        for (const auto& entry : fs::directory_iterator(kSourceRoot / folder)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
            const std::string text = readFile(entry.path());
            addLiteralArguments(text, "getenv", names);
            addLiteralArguments(text, "getEnvironmentVariable", names);
        }
    }
    return names;
}

// Every setting the phase script reads with its "setting NAME" and "count NAME" helpers; a
// numbered one ("SCRIPT_INPUT_FILE_$i") is named as the page names it, SCRIPT_INPUT_FILE_n.
std::set<std::string> variablesReadByPhaseScript() {
    std::set<std::string> names;
    const std::string text = readFile(kSourceRoot / "tools/corvelle/corvelle-phase");
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        std::string_view line(text.data() + lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
        for (std::string_view helper : {"setting ", "count "}) {
            if (!line.starts_with(helper)) continue;
            std::string name(line.substr(helper.size()));
            std::erase(name, '"');
            if (name.ends_with("$i")) name.replace(name.size() - 2, 2, "n");
            if (isVariableName(name) || name.ends_with("_n")) names.insert(name);
        }
    }
    return names;
}

// Runs groff on the page: how it ended and what it wrote.
TestSupport::RunResult render(const std::string& page, const std::vector<std::string>& options) {
    std::vector<std::string> arguments = options;
    arguments.push_back((kSourceRoot / "man" / page).string());
    // groff starts troff and the output driver from its own folder or PATH.
    const std::string path = "PATH=" + fs::path(kGroff).parent_path().string() + ":/usr/bin:/bin";
    return TestSupport::runToEnd({kGroff, arguments}, {{path}});
}

void expectRendersWithoutAWarning(const std::string& page) {
    ASSERT_FALSE(kGroff.empty()) << "no groff found when the build was configured: scripts/setup.sh installs it";
    const auto rendering = render(page, {"-man", "-ww", "-z"});
    EXPECT_TRUE(rendering.succeeded()) << rendering;
    EXPECT_EQ(rendering.standardError, "");
}

// The words of the ENVIRONMENT section as the page renders it: plain text, no hyphenation.
std::set<std::string> wordsOfEnvironmentSection(const std::string& page) {
    const auto rendering = render(page, {"-man", "-Tascii", "-P-c", "-P-b", "-P-u", "-rHY=0", "-rLL=300n"});
    EXPECT_TRUE(rendering.succeeded()) << rendering;
    const std::string& text = rendering.standardOutput;
    const std::size_t start = text.find("\nENVIRONMENT\n");
    EXPECT_NE(start, std::string::npos) << page << " has no ENVIRONMENT section";
    if (start == std::string::npos) return {};
    std::size_t end = start + 1;
    // The next section heading: a line that starts with a capital letter, not indented.
    do {
        end = text.find('\n', end + 1);
    } while (end != std::string::npos && end + 1 < text.size() && !std::isupper(static_cast<unsigned char>(text[end + 1])));
    std::set<std::string> words;
    std::string word;
    for (char c : text.substr(start, end - start) + " ") {
        if (isNameCharacter(c)) {
            word += c;
        } else if (!word.empty()) {
            words.insert(word);
            word.clear();
        }
    }
    return words;
}

void expectEnvironmentSectionNames(const std::string& page, const std::set<std::string>& variables) {
    ASSERT_FALSE(kGroff.empty()) << "no groff found when the build was configured: scripts/setup.sh installs it";
    ASSERT_FALSE(variables.empty()) << "the scan of the sources found no variable at all";
    const std::set<std::string> words = wordsOfEnvironmentSection(page);
    for (const auto& variable : variables) {
        EXPECT_TRUE(words.count(variable)) << page << ": ENVIRONMENT does not name " << variable;
    }
}

TEST(CorvelleManualPage, RendersWithoutAWarning) { expectRendersWithoutAWarning("corvelle.1"); }

TEST(BrassardManualPage, RendersWithoutAWarning) { expectRendersWithoutAWarning("brassard.1"); }

// The folders each test reads are those of its program's sources (for corvelle, ToolCommon's too):
// a folder of sources that a program comes to link belongs in its list.
TEST(CorvelleManualPage, EnvironmentNamesEveryVariableTheDriverAndItsPhaseScriptRead) {
    std::set<std::string> variables = variablesReadBySources({"tools/corvelle", "tools/lib/ToolCommon/src", "tools/lib/Platform"});
    variables.merge(variablesReadByPhaseScript());
    expectEnvironmentSectionNames("corvelle.1", variables);
}

TEST(BrassardManualPage, EnvironmentNamesEveryVariableTheStubReads) {
    expectEnvironmentSectionNames("brassard.1", variablesReadBySources({"tools/brassard"}));
}

} // namespace
