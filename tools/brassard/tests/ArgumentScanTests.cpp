// processArgs as a table: each case a command line, the response files it names, and the triple
// the scan must return. "$DIR" stands for a temporary folder, "$CWD" for the working directory.
#include "ArgumentScan.hpp"
#include "Messages.hpp"

#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <system_error>

using Brassard::absolutePath;
using Brassard::PathKey;
using Brassard::pathKeyFromRawValue;
using Brassard::Paths;
using Brassard::processArgs;
using Brassard::rawValue;
using TestSupport::TemporaryFolder;
using TestSupport::writeFile;

namespace {

// One row of the table. The args, file contents and expected paths may hold "$DIR" and "$CWD",
// which the test replaces at run time because neither folder is known when the table is built.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> responseFiles; // file name in $DIR -> contents
    bool isPreviewThunk;
    bool isWMO;
    // Keys left out are still checked: the test compares them with an entry nobody has set.
    std::map<PathKey, std::string> paths;
};

// GoogleTest finds this by argument-dependent lookup and prints a row by its name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* stream) { *stream << c.name; }

// Works on its own copy of the text, replacing each "$DIR" first and each "$CWD" after, and hands
// the copy back. Text without either token comes back as it was.
std::string expand(std::string text, const std::string& dir, const std::string& cwd) {
    for (const auto& [token, value] : {std::pair<std::string, std::string>{"$DIR", dir}, {"$CWD", cwd}}) {
        // The search goes on behind the inserted value, so a value that held the token itself
        // could not make the loop run for ever. With dir "/t/x", "$DIR/a" becomes "/t/x/a" and the
        // next search starts at 4.
        for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
            text.replace(at, token.size(), value);
        }
    }
    return text;
}

// Defined ahead of cases(), whose rows copy it.
const std::string kSdk =
    "/Applications/Xcode.app/Contents/Developer/Platforms/iPhoneSimulator.platform/Developer/SDKs/iPhoneSimulator.sdk";

// Built on the first call and then shared by reference. Row names end up as test names, so they
// must be unique and hold nothing but letters and digits.
const std::vector<Case>& cases() {
    // Response files are spliced into one run of items. With "one" holding -sdk and "two" holding
    // /s and -wmo, the scan sees b, -sdk, /s, -wmo: -sdk takes /s across the file border and -wmo
    // sets the flag. An option takes whatever item comes next: in b, -sdk, -x, -wmo, /s the path
    // is "$CWD/-x", -wmo still counts, and /s belongs to nothing.
    static const std::vector<Case> table = {
        {"SdkPathStoredBothFlagsFalse", {"/bin/brassard", "-sdk", kSdk}, {}, false, false, {{PathKey::sdk, kSdk}}},
        {"NoRecognisedOptionsGivesNothing", {"/bin/brassard", "-c", "a.swift", "-o", "a.o"}, {}, false, false, {}},
        {"OptionTakesNextItemEvenWhenItIsWmo", {"/bin/brassard", "-sdk", "-wmo"}, {}, false, false,
         {{PathKey::sdk, "$CWD/-wmo"}}},
        {"OptionTakesNextItemEvenWhenItIsAPreviewThunk", {"b", "-emit-module-path", "V.preview-thunk.swift"}, {},
         false, false, {{PathKey::emitModulePath, "$CWD/V.preview-thunk.swift"}}},
        {"WmoSetsWholeModule", {"b", "-wmo"}, {}, false, true, {}},
        {"LongWmoSetsWholeModule", {"b", "-whole-module-optimization"}, {}, false, true, {}},
        {"OtherWmoSpellingsDoNot", {"b", "-WMO", "-wmo2", "--wmo", "-whole-module-optimization=1", "-wmo="}, {},
         false, false, {}},
        {"PreviewThunkSuffixSetsPreview", {"b", "/src/View.1.preview-thunk.swift"}, {}, true, false, {}},
        {"OutputFileMapCancelsPreview", {"b", "/src/V.preview-thunk.swift", "-output-file-map", "/o/m.json"}, {},
         false, false, {{PathKey::outputFileMap, "/o/m.json"}}},
        {"OutputFileMapBeforeThunkCancelsPreviewToo", {"b", "-output-file-map", "/o/m.json", "V.preview-thunk.swift"},
         {}, false, false, {{PathKey::outputFileMap, "/o/m.json"}}},
        {"FlagsBeforeAnOptionLeaveItsValueAlone", {"b", "-wmo", "x.preview-thunk.swift", "-sdk", "/s"}, {}, true,
         true, {{PathKey::sdk, "/s"}}},
        {"ThunkBetweenOptionAndValueIsTheValue", {"b", "-sdk", "a.preview-thunk.swift", "/s"}, {}, false, false,
         {{PathKey::sdk, "$CWD/a.preview-thunk.swift"}}},
        {"StrayValueAfterConsumedValueIsIgnored", {"b", "-sdk", "-x", "-wmo", "/s"}, {}, false, true,
         {{PathKey::sdk, "$CWD/-x"}}},
        {"LaterOptionReplacesEarlier",
         {"b", "-emit-objc-header-path", "/o/A.h", "-emit-objc-header-path", "/o/B.h"}, {}, false, false,
         {{PathKey::emitObjCHeaderPath, "/o/B.h"}}},
        {"AllFourKeys",
         {"b", "-emit-module-path", "/o/M.swiftmodule", "-emit-objc-header-path", "/o/M-Swift.h", "-output-file-map",
          "/o/M-OutputFileMap.json", "-sdk", "/sdk"},
         {}, false, false,
         {{PathKey::emitModulePath, "/o/M.swiftmodule"}, {PathKey::emitObjCHeaderPath, "/o/M-Swift.h"},
          {PathKey::outputFileMap, "/o/M-OutputFileMap.json"}, {PathKey::sdk, "/sdk"}}},
        {"RelativePathsMadeAbsolute", {"b", "-emit-module-path", "o/M.swiftmodule"}, {}, false, false,
         {{PathKey::emitModulePath, "$CWD/o/M.swiftmodule"}}},
        {"TrailingSlashDropped", {"b", "-sdk", "/a/b/"}, {}, false, false, {{PathKey::sdk, "/a/b"}}},
        {"EmptyValueIsTheWorkingDirectory", {"b", "-sdk", ""}, {}, false, false, {{PathKey::sdk, "$CWD"}}},
        {"TrailingOptionLeavesNoEntry", {"b", "-sdk"}, {}, false, false, {}},
        {"JoinedFormIsAnOrdinaryItem", {"b", "-sdk=/s", "-emit-module-path=/m"}, {}, false, false, {}},
        {"OptionCaseMatters", {"b", "-SDK", "/s", "-Sdk", "/t"}, {}, false, false, {}},
        {"ElementZeroIsAnItem", {"-sdk", "/s"}, {}, false, false, {{PathKey::sdk, "/s"}}},
        {"ElementZeroCanBeAThunk", {"x.preview-thunk.swift"}, {}, true, false, {}},
        {"QuotedLinesInResponseFile", {"b", "@$DIR/args"},
         {{"args", "\"-emit-module-path\"\n\"$DIR/M.swiftmodule\"\n"}}, false, false,
         {{PathKey::emitModulePath, "$DIR/M.swiftmodule"}}},
        {"QuotedLineKeepsInnerSpace", {"b", "@$DIR/args"}, {{"args", "-sdk\n\"/a b/c d\"\n"}}, false, false,
         {{PathKey::sdk, "/a b/c d"}}},
        {"QuoteAtOneEndStays", {"b", "@$DIR/args"}, {{"args", "-sdk\n\"/a\n-emit-module-path\n/m\"\n"}}, false,
         false, {{PathKey::sdk, "$CWD/\"/a"}, {PathKey::emitModulePath, "/m\""}}},
        {"OnlyOneQuotePairRemoved", {"b", "@$DIR/args"}, {{"args", "-sdk\n\"\"/s\"\"\n"}}, false, false,
         {{PathKey::sdk, "$CWD/\"/s\""}}},
        {"InnerQuotesAndBackslashesStay", {"b", "@$DIR/args"}, {{"args", "-sdk\n\"/a\\\"b\\\\c\"\n"}}, false, false,
         {{PathKey::sdk, "/a\\\"b\\\\c"}}},
        {"SingleQuoteLineBecomesEmptyItem", {"b", "@$DIR/args"}, {{"args", "-sdk\n\"\n"}}, false, false,
         {{PathKey::sdk, "$CWD"}}},
        {"QuotedEmptyLineIsAnEmptyItem", {"b", "@$DIR/args"}, {{"args", "-sdk\n\"\"\n/s\n"}}, false, false,
         {{PathKey::sdk, "$CWD"}}},
        {"EmptyLinesAreNoItems", {"b", "@$DIR/args"}, {{"args", "-sdk\n\n\n/s\n"}}, false, false,
         {{PathKey::sdk, "/s"}}},
        {"CrLfLineEndings", {"b", "@$DIR/args"}, {{"args", "-sdk\r\n/s\r\n-wmo\r\n"}}, false, true,
         {{PathKey::sdk, "/s"}}},
        {"LastLineWithoutLineFeed", {"b", "@$DIR/args"}, {{"args", "-sdk\n/s"}}, false, false, {{PathKey::sdk, "/s"}}},
        {"OptionOnLastLineTakesNextElement", {"b", "@$DIR/args", "/o/H.h"}, {{"args", "-wmo\n-emit-objc-header-path\n"}},
         false, true, {{PathKey::emitObjCHeaderPath, "/o/H.h"}}},
        {"OptionOnLastLineTakesNextFilesFirstLine", {"b", "@$DIR/one", "@$DIR/two"},
         {{"one", "-sdk\n"}, {"two", "/s\n-wmo\n"}}, false, true, {{PathKey::sdk, "/s"}}},
        {"OptionBeforeResponseFileTakesItsFirstLine", {"b", "-output-file-map", "@$DIR/args"},
         {{"args", "$DIR/App-OutputFileMap.json\n"}}, false, false,
         {{PathKey::outputFileMap, "$DIR/App-OutputFileMap.json"}}},
        {"AtLineInsideResponseFileIsAnItem", {"b", "@$DIR/args"}, {{"args", "-sdk\n@$DIR/other\n"}}, false, false,
         {{PathKey::sdk, "$CWD/@$DIR/other"}}},
        {"ThunkInResponseFile", {"b", "-sdk", kSdk, "@$DIR/args"}, {{"args", "/src/V.preview-thunk.swift\n"}}, true,
         false, {{PathKey::sdk, kSdk}}},
        {"EmptyResponseFile", {"b", "-sdk", "@$DIR/args", "/s"}, {{"args", ""}}, false, false,
         {{PathKey::sdk, "/s"}}},
    };
    return table;
}

// Holds no state of its own; GoogleTest makes a new object and a separate test for each row.
class ProcessArgsTable : public ::testing::TestWithParam<Case> {};

// Inputs and expected paths are expanded with the same two folders, so a row compares equal
// wherever the test runs.
TEST_P(ProcessArgsTable, ReturnsFlagsAndPaths) {
    const Case& c = GetParam();
    // Each row gets a folder object of its own, since many rows call their response file "args".
    const TemporaryFolder dir;
    // processArgs is not told a working directory here, so relative results are expected against
    // that of the test process.
    const std::string cwd = std::filesystem::current_path().string();
    // The files must be there before the scan starts. Their contents are expanded too, as some
    // rows write "$DIR" inside a response file.
    for (const auto& [name, contents] : c.responseFiles) writeFile(dir / name, expand(contents, dir.path(), cwd));
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(expand(arg, dir.path(), cwd));
    Paths expected;
    for (const auto& [key, path] : c.paths) expected[key] = expand(path, dir.path(), cwd);

    const Brassard::ScanResult result = processArgs(args);

    EXPECT_EQ(result.isPreviewThunk, c.isPreviewThunk);
    EXPECT_EQ(result.isWMO, c.isWMO);
    // Goes through all the keys instead of just those in the row, so a path that was stored
    // without being asked for fails as well. The cast relies on the keys being numbered from 0
    // without gaps.
    for (std::size_t i = 0; i < Brassard::kPathKeyCount; ++i) {
        const auto key = static_cast<PathKey>(i);
        EXPECT_EQ(result.paths[key], expected[key]) << rawValue(key);
    }
}

// The last argument names each test after its row instead of its index, so one row can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, ProcessArgsTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& testCase) {
                             return std::string(testCase.param.name);
                         });

TEST(ProcessArgs, RelativeResponseFileReadAgainstWorkingDirectory) {
    const TemporaryFolder dir;
    writeFile(dir / "args", "-sdk\n/s\n");
    // From a working directory /w, a file /t/x/args becomes "../t/x/args". The "@" goes in front
    // of that text and is no part of the file name.
    const std::string relative =
        std::filesystem::relative(dir / "args", std::filesystem::current_path()).string();
    const Brassard::ScanResult result = processArgs({"b", "@" + relative});
    EXPECT_EQ(result.paths[PathKey::sdk], "/s");
}

// The valid "-sdk /s" ahead of the missing file must not save the scan: it ends with an error and
// returns no partial result.
TEST(ProcessArgs, MissingResponseFileFailsNamingIt) {
    const TemporaryFolder dir;
    const std::string missing = dir / "missing";
    try {
        processArgs({"b", "-sdk", "/s", "@" + missing});
        // Reached when nothing was thrown; without it a scan that returned normally would pass the
        // test. FAIL records the failure and returns, so the handler below does not see it.
        FAIL() << "no error";
    } catch (const Brassard::StubError& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(std::string(error.what()), "cannot read response file '" + missing + "': No such file or directory");
    }
}

// On POSIX systems a folder can be opened for reading and the read is what fails, so this case
// differs from a missing file, which already fails at the open.
TEST(ProcessArgs, ResponseFileThatIsAFolderFails) {
    const TemporaryFolder dir;
    try {
        processArgs({"b", "@" + dir.path().string()});
        FAIL() << "read a folder as a response file";
    } catch (const Brassard::StubError& error) {
        EXPECT_EQ(error.code(), std::errc::is_a_directory);
        EXPECT_EQ(std::string(error.what()), "cannot read response file '" + dir.path().string() + "': Is a directory");
    }
}

TEST(PathKey, RawValuesRoundTrip) {
    const std::pair<PathKey, std::string_view> expected[] = {
        {PathKey::emitModulePath, "-emit-module-path"},
        {PathKey::emitObjCHeaderPath, "-emit-objc-header-path"},
        {PathKey::outputFileMap, "-output-file-map"},
        {PathKey::sdk, "-sdk"},
    };
    // Checks both directions for each pair, so a spelling changed on one side alone is noticed.
    for (const auto& [key, raw] : expected) {
        EXPECT_EQ(rawValue(key), raw);
        EXPECT_EQ(pathKeyFromRawValue(raw), key);
    }
}

// Near misses: no dash or one too many, a space at either end, other case, a joined value, a bare
// prefix ("-emit-module") and a longer word ("-emit-objc-header-path2"). A lookup by prefix or
// without regard to case would fail here.
TEST(PathKey, OnlyWholeExactRawValuesGiveKeys) {
    for (const char* text : {"", "-", "sdk", "-sdk ", " -sdk", "-SDK", "-sdk=", "-emit-module", "--sdk",
                             "-output-file-map=x", "-emit-objc-header-path2"}) {
        EXPECT_EQ(pathKeyFromRawValue(text), std::nullopt) << text;
    }
}

// Slashes at the end go, but the root keeps its own: "/a//" gives "/a" and "//" gives "/". "a"
// joined to "/" gets one slash, and joined to an empty folder none. ".." is not resolved, so
// "../x" in "/w" stays "/w/../x".
TEST(AbsolutePath, JoinsRelativeTextToWorkingDirectory) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"/a/b", "/w", "/a/b"},   {"a/b", "/w", "/w/a/b"}, {"", "/w", "/w"},       {"a", "/", "/a"},
        {"a/", "/w", "/w/a"},     {"/", "/w", "/"},        {"//", "/w", "/"},      {"/a//", "/w", "/a"},
        {"../x", "/w", "/w/../x"}, {"-wmo", "/w", "/w/-wmo"}, {"a", "", "a"},
    };
    for (const auto& [text, cwd, expected] : cases) EXPECT_EQ(absolutePath(text, cwd), expected) << text;
}

} // namespace
