// The import tool's argument vector and response file text, and the scratch file's name.
#include "Import.hpp"
#include "TemporaryFile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace {

Corvelle::RunConfiguration sampleConfiguration() {
    Corvelle::RunConfiguration configuration;
    configuration.into = "/store";
    configuration.arch = "arm64";
    configuration.developerDir = "/D";
    configuration.indexImport = "/tool";
    configuration.objectFilePrefix = "/P";
    configuration.projectDirPrefix = "/proj/";
    configuration.srcRoot = "/S";
    configuration.xcodeExecutionRoot = "/E";
    configuration.xcodeOutputBase = "/O";
    return configuration;
}

std::string replacementOf(const std::string& rule) { return rule.substr(rule.find('=') + 1); }

TEST(ImportTest, ReplacementsCarryTheConfigurationValues) {
    const auto rules = Corvelle::remapRules(sampleConfiguration(), std::nullopt);
    ASSERT_EQ(rules.size(), 5u);
    EXPECT_EQ(replacementOf(rules[0]), "/P/$1$2$3/Objects-normal/arm64/$4.o");
    EXPECT_EQ(replacementOf(rules[1]), "/E/bazel-out/");
    EXPECT_EQ(replacementOf(rules[2]), "/O/external/");
    EXPECT_EQ(replacementOf(rules[3]), "/S");
    EXPECT_EQ(replacementOf(rules[4]), "/D/Platforms/$1.platform/Developer/SDKs/$1");
}

TEST(ImportTest, TargetPathOverrideReplacesTheDefaultTargetDirectory) {
    const auto configuration = sampleConfiguration();
    EXPECT_EQ(replacementOf(Corvelle::remapRules(configuration, std::string())[0]),
              "/P/$1$2$3/Objects-normal/arm64/$4.o");
    EXPECT_EQ(replacementOf(Corvelle::remapRules(configuration, std::string("App/Sources"))[0]),
              "/P/App/Sources/Objects-normal/arm64/$4.o");
}

TEST(ImportTest, ValuesAreInsertedUnchanged) {
    auto configuration = sampleConfiguration();
    configuration.srcRoot = "/a b/$1=x";
    EXPECT_EQ(replacementOf(Corvelle::remapRules(configuration, std::nullopt)[3]), "/a b/$1=x");
}

TEST(ImportTest, ArgumentVectorHasFourteenArgumentsInOrder) {
    const auto arguments = Corvelle::importArguments(sampleConfiguration(), std::nullopt, "/tmp/R");
    ASSERT_EQ(arguments.size(), 14u);
    for (std::size_t i = 0; i < 10; i += 2) EXPECT_EQ(arguments[i], "-remap");
    EXPECT_EQ(arguments[10], "-undo-rules_swift-renames");
    EXPECT_EQ(arguments[11], "-incremental");
    EXPECT_EQ(arguments[12], "@/tmp/R");
    EXPECT_EQ(arguments[13], "/store");
}

TEST(ImportTest, ResponseFileHoldsOnePrefixedLinePerStore) {
    const std::string text = Corvelle::responseFileText({"a.indexstore", "b/c.indexstore"}, "/proj/");
    EXPECT_TRUE(text == "/proj/a.indexstore\n/proj/b/c.indexstore\n" ||
                text == "/proj/b/c.indexstore\n/proj/a.indexstore\n")
        << text;
    EXPECT_EQ(Corvelle::responseFileText({}, "/proj/"), "");
}

TEST(TemporaryFileTest, NamesAreUpperCaseVersion4UUIDsInOneFolder) {
    const Corvelle::TemporaryFile first, second;
    EXPECT_NE(first.url(), second.url());
    EXPECT_EQ(first.url().parent_path(), second.url().parent_path());
    // 8-4-4-4-12 upper-case hexadecimal digits, version 4, RFC 4122 variant.
    const std::string name = first.url().filename().string();
    ASSERT_EQ(name.size(), 36u) << name;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(name[i], '-') << name;
        } else {
            EXPECT_NE(std::string_view("0123456789ABCDEF").find(name[i]), std::string_view::npos) << name;
        }
    }
    EXPECT_EQ(name[14], '4') << name;
    EXPECT_NE(std::string_view("89AB").find(name[19]), std::string_view::npos) << name;
    EXPECT_FALSE(std::filesystem::exists(first.url()));
}

} // namespace
