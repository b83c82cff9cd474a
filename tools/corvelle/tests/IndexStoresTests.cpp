// A target's index store paths: appended in order, and each exact text kept once, in the order of
// first addition, after removeDuplicates, however many there are.
#include "IndexStores.hpp"

#include "Errors.hpp"
#include "Files.hpp"
#include "TemporaryFolder.hpp"
#include "URL+Extensions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> contents(const Corvelle::IndexStores& stores) {
    return {stores.begin(), stores.end()};
}

TEST(IndexStoresTest, RemovingDuplicatesKeepsEachExactTextOnceInOrderOfFirstAddition) {
    struct Case {
        std::vector<std::string> added;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"/s/a.indexstore"}, {"/s/a.indexstore"}},
        {{"b", "a", "b", "a"}, {"b", "a"}},
        {{"a", "a\r", "a ", "A"}, {"a", "a\r", "a ", "A"}},
        {{"", "x", ""}, {"", "x"}},
        {{"ab", "a", "b", "ab"}, {"ab", "a", "b"}}, // texts, not their concatenation
    };
    for (const auto& c : cases) {
        Corvelle::IndexStores stores;
        for (const auto& path : c.added) stores.add(path);
        EXPECT_EQ(contents(stores), c.added);
        stores.removeDuplicates();
        EXPECT_EQ(contents(stores), c.kept);
        EXPECT_EQ(stores.size(), c.kept.size());
        EXPECT_EQ(stores.empty(), c.kept.empty());
        stores.removeDuplicates();
        EXPECT_EQ(contents(stores), c.kept);
    }
}

TEST(IndexStoresTest, ThousandsOfRepeatedPathsComeDownToOneEach) {
    Corvelle::IndexStores stores;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 5000; ++i) stores.add("bazel-out/bin/M/" + std::to_string(i) + ".indexstore");
    }
    stores.removeDuplicates();
    ASSERT_EQ(stores.size(), 5000u);
    std::size_t index = 0;
    for (std::string_view path : stores) {
        EXPECT_EQ(path, "bazel-out/bin/M/" + std::to_string(index++) + ".indexstore");
    }
}

TEST(IndexStoresTest, EndlessRepeatsAreRemovedAsTheyAccumulate) {
    Corvelle::IndexStores stores;
    for (int i = 0; i < 100000; ++i) stores.add(i % 2 ? "a" : "b");
    EXPECT_LT(stores.size(), 5000u);
    stores.removeDuplicates();
    EXPECT_EQ(contents(stores), (std::vector<std::string>{"b", "a"}));
}

TEST(IndexStoresTest, ListConstructionKeepsRepeatsUntilRemoved) {
    Corvelle::IndexStores stores{"x", "y", "x"};
    EXPECT_EQ(contents(stores), (std::vector<std::string>{"x", "y", "x"}));
    stores.removeDuplicates();
    EXPECT_EQ(contents(stores), (std::vector<std::string>{"x", "y"}));
}

// A copy's paths would be views into the blocks of the list it was copied from.
static_assert(!std::is_copy_constructible_v<Corvelle::IndexStores>);
static_assert(!std::is_copy_assignable_v<Corvelle::IndexStores>);
static_assert(std::is_nothrow_move_constructible_v<Corvelle::IndexStores>);

TEST(IndexStoresTest, MovedListsReadTheirPathsAfterTheSourceIsGone) {
    // Short paths too, which a moved std::string could have kept inside itself.
    std::vector<std::string> added;
    for (int i = 0; i < 300; ++i) added.push_back(std::string(static_cast<std::size_t>(i % 7), 'p') + std::to_string(i));
    auto source = std::make_unique<Corvelle::IndexStores>();
    for (const auto& path : added) source->add(path);

    Corvelle::IndexStores constructed(std::move(*source));
    source.reset();
    EXPECT_EQ(contents(constructed), added);

    Corvelle::IndexStores assigned{"old"};
    assigned = std::move(constructed);
    EXPECT_EQ(contents(assigned), added);
    assigned.add("later");
    added.push_back("later");
    EXPECT_EQ(contents(assigned), added);
}

TEST(IndexStoresTest, AppendedPathsFollowInTheirOrderAfterTheirListIsGone) {
    std::vector<std::string> expected;
    Corvelle::IndexStores joined;
    for (int list = 0; list < 4; ++list) {
        // A small first removal of repeats, as a filelist's parts use; the repeats stay until the end.
        auto later = std::make_unique<Corvelle::IndexStores>(16);
        for (int i = 0; i < 100; ++i) {
            later->add("p" + std::to_string(i % 40));
            expected.push_back("p" + std::to_string(i % 40));
        }
        later->removeDuplicates();
        expected.resize(expected.size() - 60);
        joined.append(std::move(*later));
        EXPECT_TRUE(later->empty());
        later.reset();
        joined.add("after" + std::to_string(list));
        expected.push_back("after" + std::to_string(list));
    }
    EXPECT_EQ(contents(joined), expected);
    joined.removeDuplicates();
    std::vector<std::string> distinct;
    for (int i = 0; i < 40; ++i) distinct.push_back("p" + std::to_string(i));
    for (int list = 0; list < 4; ++list) distinct.insert(distinct.begin() + 40 + list, "after" + std::to_string(list));
    EXPECT_EQ(contents(joined), distinct);
}

} // namespace

// Paths read from a mapped filelist, as the filelist reader adds them: each line with its view
// into the mapping.
class MappedPathsTest : public ::testing::Test {
protected:
    // Adds every line of a file holding `lines` to `stores`; the views' text after the file is gone.
    void addLines(Corvelle::IndexStores& stores, const std::vector<std::string>& lines) {
        std::string bytes;
        for (const auto& line : lines) bytes += line + "\n";
        path_ = TestSupport::writeFile(temporary_.path() / ("list" + std::to_string(files_++)), bytes);
        ToolCommon::LineStream stream(path_);
        ASSERT_NE(stream.mappedBytes(), nullptr);
        while (const auto line = stream.nextView()) {
            stores.add(*line, stream.mappedView(*line), stream.mappedBytes());
            mapped_.emplace_back(stream.mappedView(*line)->data());
        }
    }

    // How many of the list's paths are the mapping's bytes rather than copies.
    std::size_t viewsIn(const Corvelle::IndexStores& stores) const {
        std::size_t views = 0;
        for (std::string_view path : stores) views += std::find(mapped_.begin(), mapped_.end(), path.data()) != mapped_.end();
        return views;
    }

    const TestSupport::TemporaryFolder temporary_;
    fs::path path_;
    std::vector<const char*> mapped_;
    int files_ = 0;
};

std::vector<std::string> distinctPaths(std::size_t count, const std::string& stem = "/s/") {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i) paths.push_back(stem + std::to_string(i) + ".indexstore");
    return paths;
}

TEST_F(MappedPathsTest, DistinctPathsPastTheFirstCheckStayViewsThatOutliveTheFile) {
    const auto paths = distinctPaths(500);
    Corvelle::IndexStores stores;
    addLines(stores, paths);
    fs::remove(path_);
    stores.removeDuplicates();
    EXPECT_EQ(contents(stores), paths);
    EXPECT_EQ(viewsIn(stores), paths.size() - Corvelle::IndexStores::kFirstRepeatsCheck);
    EXPECT_NO_THROW(stores.checkIntact());
}

TEST_F(MappedPathsTest, AListWithRepeatsCopiesItsPaths) {
    // Repeats among the first paths, or only later: once a removal finds them, the kept paths
    // are copies, and so is every path added after.
    struct Case {
        std::vector<std::string> lines;
        std::size_t kept;
    };
    auto late = distinctPaths(300);
    late.push_back(late[10]);
    const Case cases[] = {{{"/s/a", "/s/b", "/s/a", "/s/b"}, 2}, {late, 300}};
    for (const auto& [lines, kept] : cases) {
        Corvelle::IndexStores stores;
        addLines(stores, lines);
        stores.removeDuplicates();
        addLines(stores, distinctPaths(100, "/t/"));
        stores.removeDuplicates();
        EXPECT_EQ(viewsIn(stores), 0u);
        EXPECT_EQ(stores.size(), kept + 100);
        fs::resize_file(path_, 0);
        EXPECT_NO_THROW(stores.checkIntact()); // copies do not depend on the file
    }
}

TEST_F(MappedPathsTest, ViewsOfAFilelistCutShortFailTheCheckNamingTheFile) {
    Corvelle::IndexStores stores;
    const auto paths = distinctPaths(2'000);
    addLines(stores, paths);
    const auto size = fs::file_size(path_);
    fs::resize_file(path_, 0);
    std::string seen;
    for (std::string_view path : stores) seen.append(path); // zeros past the cut, not a SIGBUS
    try {
        stores.checkIntact();
        ADD_FAILURE() << "expected the failure of a file cut short";
    } catch (const ToolCommon::PreconditionError& error) {
        EXPECT_EQ(error.message(), "\"" + path_.string() + "\": File shrank from " + std::to_string(size) +
                                       " to 0 bytes while it was read");
    }
}
