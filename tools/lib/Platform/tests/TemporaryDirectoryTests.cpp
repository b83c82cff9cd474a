// The temporary folder: TMPDIR, or the platform's own when it is unset or empty, always absolute
// and clean; a relative one is taken against the current folder.
#include "TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// TMPDIR as the test found it, put back at the end.
class SavedTemporaryDirectory {
public:
    SavedTemporaryDirectory() {
        if (const char* value = std::getenv("TMPDIR")) saved_ = value;
    }
    ~SavedTemporaryDirectory() {
        if (saved_) {
            ::setenv("TMPDIR", saved_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    SavedTemporaryDirectory(const SavedTemporaryDirectory&) = delete;
    SavedTemporaryDirectory& operator=(const SavedTemporaryDirectory&) = delete;

private:
    std::optional<std::string> saved_;
};

// The platform's folder as the function must give it: absolute, no empty or "." components.
fs::path cleaned(const fs::path& folder) {
    fs::path clean;
    for (const fs::path& component : fs::absolute(folder)) {
        if (!component.empty() && component != ".") clean /= component;
    }
    return clean;
}

TEST(TemporaryDirectory, IsTheGivenFolderMadeAbsoluteAndClean) {
    const SavedTemporaryDirectory saved;
    const fs::path here = fs::current_path();
    const fs::path platforms = cleaned(Platform::perUserTemporaryDirectory());
    const struct {
        std::optional<const char*> tmpdir; // nothing: unset
        fs::path expected;
    } cases[] = {
        {"tmp", here / "tmp"},           {"tmp/", here / "tmp"},
        {"./tmp//x///", here / "tmp/x"}, {"/var//tmp/./", "/var/tmp"},
        {"/", "/"},                      {"../up/..", here / "../up/.."},
        {"", platforms},                 {std::nullopt, platforms},
    };
    for (const auto& c : cases) {
        if (c.tmpdir) {
            ASSERT_EQ(::setenv("TMPDIR", *c.tmpdir, 1), 0);
        } else {
            ASSERT_EQ(::unsetenv("TMPDIR"), 0);
        }
        std::error_code error = std::make_error_code(std::errc::io_error);
        EXPECT_EQ(Platform::temporaryDirectory(error).string(), c.expected.string()) << c.tmpdir.value_or("(unset)");
        EXPECT_FALSE(error) << error.message();
    }
}

} // namespace
