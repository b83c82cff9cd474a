// The import order: most distinct index stores first, equal counts by the target's text, each
// target handed out once with its repeats removed, also to several workers asking at once.
#include "ImportOrder.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Corvelle::ImportOrder;
using Corvelle::IndexStoresByTarget;

// Fills a map of targets and their index stores, then drains an ImportOrder over it by calling
// next() until it gives null, first from one thread to check the sequence, then from eight to
// check that no target is lost or repeated. Here a target enters the map with its first path, so
// one listed without paths would have no entry.
IndexStoresByTarget mapOf(const std::vector<std::pair<std::string, std::vector<std::string>>>& targets) {
    IndexStoresByTarget map;
    for (const auto& [target, paths] : targets) {
        for (const auto& path : paths) map[target].add(path);
    }
    return map;
}

TEST(ImportOrderTest, HandsOutMostDistinctStoresFirstAndEqualCountsByText) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::vector<std::string>>> targets;
        std::vector<std::string> order;
    };
    // In the second case A lists five paths but only one distinct store, so it comes after D's two
    // and ties with E, ahead of it by text. In the last, z lists three paths but holds two
    // distinct stores, the same as a, and so follows it.
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"repeats decide, not listed paths",
         {{"A", {"a", "a", "a", "a", "a"}}, {"B", {"b1", "b2", "b3"}}, {"C", {"c1", "c2", "c3"}},
          {"D", {"d1", "d2"}}, {"E", {"e1"}}},
         {"B", "C", "D", "A", "E"}},
        {"a target falls behind one listed with fewer paths",
         {{"X", {"x", "x", "x", "x"}}, {"Y", {"y1", "y2"}}, {"Z", {"z"}}},
         {"Y", "X", "Z"}},
        {"equal counts by text", {{"b", {"1", "2"}}, {"a", {"1", "2"}}, {"c", {"1", "2"}}}, {"a", "b", "c"}},
        {"equal after repeats by text", {{"T2", {"q"}}, {"T1", {"p", "p"}}}, {"T1", "T2"}},
        {"a later text with more listed paths waits for an earlier one",
         {{"z", {"1", "2", "2"}}, {"a", {"1", "2"}}, {"m", {"1"}}},
         {"a", "z", "m"}},
    };
    for (const auto& c : cases) {
        IndexStoresByTarget map = mapOf(c.targets);
        ImportOrder order(map);
        std::vector<std::string> handedOut;
        while (auto* target = order.next()) {
            handedOut.push_back(target->first);
            // By the time a target is handed out its repeats must be gone, so its size has to
            // match that of a set of the same paths.
            const std::set<std::string_view> distinct(target->second.begin(), target->second.end());
            EXPECT_EQ(target->second.size(), distinct.size()) << c.name << ": " << target->first;
        }
        EXPECT_EQ(handedOut, c.order) << c.name;
        // An order that has run out goes on answering null.
        EXPECT_EQ(order.next(), nullptr) << c.name;
    }
}

TEST(ImportOrderTest, WorkersAskingAtOnceGetEveryTargetOnce) {
    std::vector<std::pair<std::string, std::vector<std::string>>> targets;
    for (int t = 0; t < 300; ++t) {
        std::vector<std::string> paths;
        // Target t lists 1 + (t * 37) % 50 paths drawn from at most 1 + t % 7 names: t = 1 gives
        // 38 paths over store0 and store1. The count is at least 1, so all 300 targets reach the
        // map.
        for (int p = 0; p < 1 + (t * 37) % 50; ++p) paths.push_back("store" + std::to_string(p % (1 + t % 7)));
        targets.emplace_back("target" + std::to_string(t), std::move(paths));
    }
    IndexStoresByTarget map = mapOf(targets);
    ImportOrder order(map);
    std::mutex mutex;
    std::vector<std::string> handedOut;
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&] {
            while (auto* target = order.next()) {
                // Guards only the shared vector; next() is called outside the lock, so that the
                // workers' calls can overlap.
                const std::lock_guard lock(mutex);
                handedOut.push_back(target->first);
            }
        });
    }
    for (auto& worker : workers) worker.join();
    ASSERT_EQ(handedOut.size(), targets.size());
    // The count alone would miss one target handed out twice while another was skipped; 300
    // entries with 300 distinct names rule out both.
    EXPECT_EQ(std::set<std::string>(handedOut.begin(), handedOut.end()).size(), targets.size());
}

} // namespace
