// The grouping of a filelist in parts on several threads: the same stores in the same order, and
// the same first fault or failure, as reading it line by line, wherever the parts are cut.
#include "Filelists.hpp"

#include "Errors.hpp"
#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Corvelle::FilelistFault;
using Corvelle::IndexStoresByTarget;

// What a grouping gave: each target's distinct stores in order of first addition, the fault, and
// the text of the failure (empty when there was none).
struct Grouping {
    std::map<std::string, std::vector<std::string>> stores;
    FilelistFault::Kind fault = FilelistFault::Kind::none;
    // Lines count from 1, so 0 is left standing for a grouping that threw before a fault came
    // back.
    std::size_t faultLine = 0;
    std::string failure;
};

// All four fields count: two runs that fail with the same text but kept different stores up to
// that point are unequal.
bool operator==(const Grouping& left, const Grouping& right) {
    return left.stores == right.stores && left.fault == right.fault && left.faultLine == right.faultLine &&
           left.failure == right.failure;
}

// GoogleTest prints this when a comparison fails. It gives only the number of stores per target,
// so groupings that differ just in the names or order of stores print alike.
std::ostream& operator<<(std::ostream& out, const Grouping& grouping) {
    out << "fault " << static_cast<int>(grouping.fault) << " at line " << grouping.faultLine << ", failure \""
        << grouping.failure << "\", " << grouping.stores.size() << " targets:";
    for (const auto& [target, stores] : grouping.stores) out << " " << target << "(" << stores.size() << ")";
    return out;
}

// threads == 0: line by line; otherwise split into up to `threads` parts of any size.
Grouping group(const std::filesystem::path& filelist, std::size_t threads, std::size_t longestLine) {
    Grouping grouping;
    // Declared outside the try block: what was added before an exception stays here and is
    // compared too, so a failing run in parts has to leave the same stores as the line-by-line
    // run.
    IndexStoresByTarget map;
    try {
        ToolCommon::LineStream lines(filelist, longestLine);
        const FilelistFault fault = threads == 0 ? Corvelle::addIndexStorePairs(lines, map)
                                                 : Corvelle::addIndexStorePairs(lines, map, threads, 1);
        grouping.fault = fault.kind;
        grouping.faultLine = fault.line;
    } catch (const std::exception& error) {
        grouping.failure = error.what();
    }
    for (auto& [target, stores] : map) {
        // Repeats go before the copy, so the comparison is about distinct stores and their order,
        // not about how often one was added.
        stores.removeDuplicates();
        grouping.stores[target] = std::vector<std::string>(stores.begin(), stores.end());
    }
    return grouping;
}

// Pairs over a few targets, with repeats, so that every target has stores in every part.
std::string manyPairs(std::size_t count, const std::string& lineEnd = "\n") {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        // The number wraps at count / 2 + 1, so stores come back under other targets: with a count
        // of 300 it wraps at 151, and pairs 0 and 151 both name store0, for T0 and T1. Texts that
        // hold the same pairs twice repeat stores within a target as well.
        text += "/s/store" + std::to_string(i * 7 % (count / 2 + 1)) + ".indexstore" + lineEnd;
        text += "T" + std::to_string(i % 5) + lineEnd;
    }
    return text;
}

TEST(FilelistsTest, GroupingInPartsGivesWhatReadingLineByLineGives) {
    const std::string pairs = manyPairs(300);
    // This line has 5014 bytes before its line end, so it breaks the 4096 bound of the last cases.
    // Between two copies of the pairs the text is about 20 kB; cut evenly in 16, the line would
    // reach over several parts.
    const std::string longLine = "/s/" + std::string(5000, 'l') + ".indexstore\n";
    struct Case {
        const char* name;
        std::string text;
        std::size_t longestLine = ToolCommon::kLongestLine;
    };
    // Where a text holds two faults, the one nearer the start has to win, even if a later part
    // meets its own sooner; the pairs in between help to put them in different parts. A NUL is
    // built with std::string(1, '\0') because a literal converted to a string would end there.
    const std::vector<Case> cases = {
        {"pairs with repeats", pairs},
        {"carriage returns stay part of their lines", manyPairs(200, "\r\n")},
        {"a line far longer than a part", pairs + longLine + "T1\n" + pairs},
        {"empty lines", "\n\n" + pairs + "\nT2\n\n\n"},
        {"an unended last line is dropped", pairs + "/s/unended"},
        {"an unended line after an unpaired one", pairs + "/s/alone\n/s/unended"},
        {"an odd number of lines", pairs + "/s/alone\n"},
        {"invalid UTF-8 in a later part", pairs + pairs + "/s/bad\xff.indexstore\nT1\n" + pairs},
        {"invalid UTF-8 in an override", pairs + "/s/x\nT\xc0\xaf\n" + pairs},
        {"invalid UTF-8 after a NUL in an override", pairs + "/s/x\nT" + std::string(1, '\0') + "\n" + pairs +
                                                         "/s/bad\xff\nT\n"},
        {"a NUL in an override after invalid UTF-8", pairs + "/s/bad\xed\xa0\x80\nT\n" + pairs + "/s/x\nT" +
                                                         std::string(1, '\0') + "\n"},
        {"a NUL in an index store line", pairs + "/s/x" + std::string(1, '\0') + "y\nT\n" + pairs},
        {"a NUL in an unpaired last line", pairs + "/s/x" + std::string(1, '\0') + "\n"},
        {"a NUL in an index store line before an invalid override", pairs + std::string(1, '\0') + "\nT\xff\n" + pairs},
        {"valid UTF-8 beyond ASCII", pairs + "/s/caf\xc3\xa9\nT\xe2\x82\xac\n" + pairs},
        {"a line longer than the bound", pairs + longLine + "T1\n" + pairs, 4096},
        {"an unended last line longer than the bound", pairs + longLine, 4096},
        {"one pair", "/s/a\nT\n"},
        {"nothing", ""},
    };
    const TestSupport::TemporaryFolder folder;
    for (const Case& c : cases) {
        const auto filelist = TestSupport::writeFile(folder / "filelist", c.text);
        const Grouping expected = group(filelist, 0, c.longestLine);
        // Changing the number of parts moves the cuts to other places in the same text. The higher
        // counts also exceed the 7 bytes of the one-pair case, and the empty text leaves nothing
        // to share out.
        for (std::size_t threads : {std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{16}, std::size_t{64}}) {
            EXPECT_EQ(group(filelist, threads, c.longestLine), expected) << c.name << ", " << threads << " parts";
        }
    }
}

TEST(FilelistsTest, FaultsNameTheLineAtFault) {
    using Kind = FilelistFault::Kind;
    const std::string nul(1, '\0');
    const std::string pairs = manyPairs(300); // 600 lines, so that the parts cut before the fault
    struct Case {
        std::string text;
        Kind kind;
        std::size_t line;
    };
    const Case cases[] = {
        {pairs + "/s/b" + nul + "\nU\n", Kind::nulInIndexStore, 601},
        {pairs + "/s/b\nU" + nul + "\n", Kind::nulInOverride, 602},
        {pairs + "/s/b\n", Kind::unpaired, 602},
        {pairs + "/s/b" + nul + "\n", Kind::nulInIndexStore, 601}, // the NUL's line comes before the missing one
        {nul + "\nT\n" + pairs, Kind::nulInIndexStore, 1},
    };
    const TestSupport::TemporaryFolder folder;
    for (const Case& c : cases) {
        const auto filelist = TestSupport::writeFile(folder / "filelist", c.text);
        // Both ways of reading are held to the same written-out numbers, so they cannot pass by
        // agreeing on a wrong line.
        for (std::size_t threads : {std::size_t{0}, std::size_t{4}}) {
            const Grouping grouping = group(filelist, threads, ToolCommon::kLongestLine);
            EXPECT_EQ(grouping.fault, c.kind) << c.line << ", " << threads << " parts";
            EXPECT_EQ(grouping.faultLine, c.line) << threads << " parts";
        }
    }
}

TEST(FilelistsTest, TargetsAlikeInLengthAndEndingStayApart) {
    // Targets are first looked for by their length and last eight bytes: texts alike there, and
    // texts shorter than eight bytes (the empty one among them), still each get their own stores.
    std::vector<std::string> targets = {"", "a", "b", "ab", "ba", "abcdefg", "bacdefg"};
    // These 200 names have 21 bytes each and all end in "/Sources", so only the number in the
    // middle tells them apart.
    for (int i = 0; i < 200; ++i) targets.push_back("Modules/M" + std::to_string(1000 + i) + "/Sources");
    Grouping expected;
    std::string text;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t t = 0; t < targets.size(); ++t) {
            // 37 shares no factor with the 207 targets, so each round visits every target once, in
            // scattered order: 0, 37, 74 and so on in round 0, one higher in round 1.
            const std::size_t target = (t * 37 + static_cast<std::size_t>(round)) % targets.size();
            // The store's name carries its target and round, so a store filed under the wrong
            // target or out of order shows up as a difference.
            const std::string store = "/s/" + std::to_string(target) + "/" + std::to_string(round);
            text += store + "\n" + targets[target] + "\n";
            expected.stores[targets[target]].push_back(store);
        }
    }
    const TestSupport::TemporaryFolder folder;
    const auto filelist = TestSupport::writeFile(folder / "filelist", text);
    for (std::size_t threads : {std::size_t{0}, std::size_t{4}}) {
        EXPECT_EQ(group(filelist, threads, ToolCommon::kLongestLine), expected) << threads << " parts";
    }
}

TEST(FilelistsTest, PartsJoinIntoTargetsAlreadyGrouped) {
    const TestSupport::TemporaryFolder folder;
    const auto first = TestSupport::writeFile(folder / "first", "/s/a\nT\n/s/b\nU\n");
    // "/s/a" is already in the map under T from the first file, so its repeat here must neither
    // move it nor add a second entry; "/s/z" has to come after it.
    const auto second = TestSupport::writeFile(folder / "second", manyPairs(100) + "/s/a\nT\n/s/z\nT\n");
    const auto readBoth = [&](std::size_t threads) {
        IndexStoresByTarget map;
        for (const auto& path : {first, second}) {
            ToolCommon::LineStream lines(path);
            EXPECT_FALSE(Corvelle::addIndexStorePairs(lines, map, threads, 1));
        }
        std::map<std::string, std::vector<std::string>> stores;
        for (auto& [target, list] : map) {
            list.removeDuplicates();
            stores[target] = std::vector<std::string>(list.begin(), list.end());
        }
        return stores;
    };
    // The reference is a run with one thread; the two checks on T below pin its order by hand, so
    // that equal but wrong results do not pass.
    const auto expected = readBoth(1);
    EXPECT_EQ(expected.at("T").front(), "/s/a");
    EXPECT_EQ(expected.at("T").back(), "/s/z");
    EXPECT_EQ(readBoth(7), expected);
}

} // namespace
