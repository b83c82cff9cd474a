// The real Swift toolchain the real-toolchain tests run against (found when the build was
// configured), and the one way those tests skip without it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace RealToolchain {

struct Toolchain {
    // As found, never resolved: swiftc is a link to the driver, which picks its mode by this name.
    std::filesystem::path swiftc;
    std::filesystem::path binFolder;  // swiftc's folder, which holds swift-build too
    // The index store library beside the compiler ("lib/libIndexStore.so" or ".dylib"), if there.
    std::optional<std::filesystem::path> indexStoreLibrary;
};

// The configured toolchain, or nothing with the reason in `reason`.
std::optional<Toolchain> find(std::string& reason);

// REQUIRE_REAL_TOOLCHAIN=1 in the environment: a skip of these tests is a failure (.ci/run sets it
// where a toolchain exists, so the real checks cannot silently stop running).
bool skipsAreFailures();

} // namespace RealToolchain

// Skips the current test with `reason`, or fails it when skips are failures here.
#define REAL_TOOLCHAIN_SKIP(reason)                                                   \
    do {                                                                              \
        if (::RealToolchain::skipsAreFailures()) {                                    \
            FAIL() << "REQUIRE_REAL_TOOLCHAIN=1, yet the test would skip: " << (reason); \
        }                                                                             \
        GTEST_SKIP() << (reason);                                                     \
    } while (false)
