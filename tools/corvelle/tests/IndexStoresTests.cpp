// The compact set of a target's index store paths: exact-text membership, each path once, the
// order of first addition, and growth far past its first table.
#include "IndexStores.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> contents(const Corvelle::IndexStores& stores) {
    return {stores.begin(), stores.end()};
}

TEST(IndexStoresTest, KeepsEachExactTextOnceInOrderOfFirstAddition) {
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
    };
    for (const auto& c : cases) {
        Corvelle::IndexStores stores;
        for (const auto& path : c.added) stores.insert(path);
        EXPECT_EQ(contents(stores), c.kept);
        EXPECT_EQ(stores.size(), c.kept.size());
        EXPECT_EQ(stores.empty(), c.kept.empty());
    }
}

TEST(IndexStoresTest, InsertTellsWhetherThePathWasNew) {
    Corvelle::IndexStores stores;
    EXPECT_TRUE(stores.insert("a"));
    EXPECT_FALSE(stores.insert("a"));
    EXPECT_TRUE(stores.contains("a"));
    EXPECT_FALSE(stores.contains("b"));
}

TEST(IndexStoresTest, ThousandsOfPathsSurviveTheTableGrowing) {
    Corvelle::IndexStores stores;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 5000; ++i) stores.insert("bazel-out/bin/M/" + std::to_string(i) + ".indexstore");
    }
    ASSERT_EQ(stores.size(), 5000u);
    std::size_t index = 0;
    for (std::string_view path : stores) {
        EXPECT_EQ(path, "bazel-out/bin/M/" + std::to_string(index++) + ".indexstore");
    }
    EXPECT_TRUE(stores.contains("bazel-out/bin/M/4999.indexstore"));
    EXPECT_FALSE(stores.contains("bazel-out/bin/M/5000.indexstore"));
}

TEST(IndexStoresTest, ListConstructionDropsRepeats) {
    const Corvelle::IndexStores stores{"x", "y", "x"};
    EXPECT_EQ(contents(stores), (std::vector<std::string>{"x", "y"}));
}

} // namespace
