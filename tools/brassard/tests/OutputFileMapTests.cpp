// The output file map's event parse: which "dependencies" strings it keeps, the shape verdict,
// and the documents it refuses (invalid JSON or UTF-8, extensions, nesting past the bound).
#include "Messages.hpp"
#include "OutputFileMap.hpp"

#include <gtest/gtest.h>


using Brassard::kOutputFileMapMaxDepth;
using Brassard::OutputFileMapFacts;
using Brassard::parseOutputFileMap;

namespace {

// One row of the table: a document given as text and the facts its parse must yield. Both
// parameterised tests below run on it, so a new row is checked twice, once parsed in the default
// way and once byte by byte.
struct ShapeCase {
    const char* name;
    std::string document;
    // True when the top level is an object whose members are all objects. An object without
    // members counts too, so "{}" gives true, while one number, string, array or null among the
    // members gives false.
    bool isObjectOfObjects;
    // The expected strings in document order. A false shape leaves this empty even when a good
    // entry came before the spoiling one: with "/o/a.d" under "a" and then a plain string under
    // "b", nothing is kept.
    std::vector<std::string> dependencies;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ShapeCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* stream) { *stream << c.name; }

const std::vector<ShapeCase>& shapeCases() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<ShapeCase> table = {
        {"TwoSourcesAndAnEmptyNamedEntry",
         R"({"/s/a.swift": {"object": "/o/a.o", "dependencies": "/o/a.d"},
             "/s/b.swift": {"dependencies": "/o/b.d", "swiftmodule": "/o/b~partial.swiftmodule"},
             "": {"swift-dependencies": "/o/master.swiftdeps"}})",
         true, {"/o/a.d", "/o/b.d"}},
        {"EmptyObject", "{}", true, {}},
        {"EmptyInnerObjects", R"({"a": {}, "b": {}})", true, {}},
        {"MemberThatIsAStringSpoilsTheShape", R"({"a": {"dependencies": "/o/a.d"}, "b": "/o/b.d"})", false, {}},
        {"MemberThatIsAnArraySpoilsTheShape", R"({"a": {"dependencies": "/o/a.d"}, "b": []})", false, {}},
        {"ShapeSpoiledBeforeLaterEntries", R"({"a": 1, "b": {"dependencies": "/o/b.d"}})", false, {}},
        {"MemberThatIsNullSpoilsTheShape", R"({"a": null})", false, {}},
        {"TopLevelArray", R"([{"dependencies": "/o/a.d"}])", false, {}},
        {"TopLevelString", R"("x")", false, {}},
        {"TopLevelNumber", "12", false, {}},
        {"NonStringDependenciesSkipped",
         R"({"a": {"dependencies": 1}, "b": {"dependencies": null}, "c": {"dependencies": ["/x"]},
             "d": {"dependencies": {"dependencies": "/deep"}}, "e": {"dependencies": true}})",
         true, {}},
        {"OtherKeysIgnored", R"({"a": {"Dependencies": "/x", "dependencies ": "/y", "dependency": "/z"}})", true, {}},
        {"DeeperDependenciesIgnored", R"({"a": {"x": {"dependencies": "/deep"}}})", true, {}},
        {"TopLevelDependenciesKeyIgnored", R"({"dependencies": {"dependencies": "/o/a.d"}})", true, {"/o/a.d"}},
        {"EscapesDecoded", R"({"a": {"dependencies": "/o/\u00e4 \"q\"\\.d"}})", true, {"/o/\xC3\xA4 \"q\"\\.d"}},
        {"EscapedKeyMatches", R"({"a": {"dep\u0065ndencies": "/o/a.d"}})", true, {"/o/a.d"}},
        {"EmptyDependencies", R"({"a": {"dependencies": ""}})", true, {""}},
        {"RepeatedKeyLastValueCounts", R"({"a": {"dependencies": "/o/1.d", "dependencies": "/o/2.d"}})", true,
         {"/o/2.d"}},
        {"RepeatedKeyWithNonStringLastSkips", R"({"a": {"dependencies": "/o/1.d", "dependencies": 3}})", true, {}},
        {"WhitespaceAround", " \n\t{ \"a\" : { \"dependencies\" : \"/o/a.d\" } }\r\n ", true, {"/o/a.d"}},
    };
    return table;
}

class ShapeTable : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeTable, KeepsInnerDependenciesAndShape) {
    const ShapeCase& c = GetParam();
    // The document goes in as text, and the path is the name an error would carry.
    const OutputFileMapFacts facts = parseOutputFileMap(c.document, "/m.json");
    EXPECT_EQ(facts.isObjectOfObjects, c.isObjectOfObjects);
    EXPECT_EQ(facts.dependencies, c.dependencies);
}

TEST_P(ShapeTable, SameFactsWhenFedOneByteAtATime) {
    const ShapeCase& c = GetParam();
    const OutputFileMapFacts whole = parseOutputFileMap(c.document, "/m.json");
    const OutputFileMapFacts parts = parseOutputFileMap(c.document, "/m.json", 1);
    EXPECT_EQ(parts.isObjectOfObjects, whole.isObjectOfObjects);
    EXPECT_EQ(parts.dependencies, whole.dependencies);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShapeTable, ::testing::ValuesIn(shapeCases()),
                         [](const ::testing::TestParamInfo<ShapeCase>& testCase) {
                             // GoogleTest requires these names to be unique and made of letters
                             // and digits, which binds the name of each new row.
                             return std::string(testCase.param.name);
                         });

// Gives "[[[]]]" for 3. The text is valid JSON at any depth from 1 up, so a refusal can only come
// from the nesting bound.
std::string nestedArrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(OutputFileMap, RefusesInvalidDocumentsNamingThePath) {
    const std::pair<const char*, std::string> cases[] = {
        {"Empty", ""},
        {"Truncated", R"({"a": {"dependencies": "/o/a.d")"},
        {"TrailingComma", R"({"a": {"dependencies": "/o/a.d",}})"},
        {"Comment", "{\"a\": {} // c\n}"},
        {"BlockComment", "{/* c */}"},
        {"SingleQuotes", "{'a': {}}"},
        {"ExtraData", "{} {}"},
        {"ExtraCharacter", "{}x"},
        {"InvalidUtf8InString", "{\"a\": {\"dependencies\": \"/o/\xFF.d\"}}"},
        {"InvalidUtf8InKey", "{\"\xC3\": {}}"},
        {"OverlongUtf8", "{\"\xC0\xAF\": {}}"},
        {"Utf8Surrogate", "{\"\xED\xA0\x80\": {}}"},
        {"TooDeep", nestedArrays(kOutputFileMapMaxDepth + 1)},
        {"FarTooDeep", nestedArrays(200000)},
        {"NestedObjectsTooDeep", [] {
             std::string text;
             // Counting from 0 up to and including the bound opens one object more than is
             // allowed, 65 for a bound of 64, and the closing braces match that number. The text
             // is thus well formed and wrong in depth alone.
             for (std::size_t i = 0; i <= kOutputFileMapMaxDepth; ++i) text += "{\"a\":";
             text += "1";
             text += std::string(kOutputFileMapMaxDepth + 1, '}');
             return text;
         }()},
    };
    for (const auto& [name, document] : cases) {
        // Here 0 stands for leaving the chunk argument out and is never passed on; 1 feeds single
        // bytes. Each document must be refused both ways.
        for (const std::size_t chunk : {std::size_t(0), std::size_t(1)}) {
            try {
                if (chunk == 0) parseOutputFileMap(document, "/d/App-OutputFileMap.json");
                else parseOutputFileMap(document, "/d/App-OutputFileMap.json", chunk);
                // Reached only when the parse did not throw. The failure is not fatal, so the
                // remaining documents are still tried.
                ADD_FAILURE() << name << ": accepted";
            } catch (const Brassard::StubError& error) {
                // The offset and the reason are the JSON parser's, which its versions may word or
                // count differently; the frame around them is the stub's.
                EXPECT_EQ(std::string(error.what()).rfind("invalid JSON in output file map '/d/App-OutputFileMap.json' at byte ", 0), 0u)
                    << name << ": " << error.what();
            }
        }
    }
}

TEST(OutputFileMap, NulInADependencyThatWouldBeTouchedIsRefused) {
    const std::string refused[] = {
        R"({"a": {"dependencies": "/o/a.d\u0000x"}})",
        R"({"a": {"dependencies": "\u0000"}, "b": {"dependencies": "/o/b.d"}})",
    };
    for (const auto& document : refused) {
        EXPECT_THROW(parseOutputFileMap(document, "/m.json"), Brassard::StubError) << document;
    }
    // Values that are never touched may hold one: another member, a replaced value, a spoilt shape.
    const std::pair<std::string, std::vector<std::string>> accepted[] = {
        {R"({"a": {"object": "/o/a\u0000.o", "dependencies": "/o/a.d"}})", {"/o/a.d"}},
        {R"({"a": {"dependencies": "/o/\u0000", "dependencies": "/o/a.d"}})", {"/o/a.d"}},
        {R"({"a": {"dependencies": "/o/\u0000"}, "b": 1})", {}},
    };
    // These rows fix when the refusal may happen: only once the last value of a repeated key and
    // the shape of the whole document are known. Refusing a string as it arrives would break the
    // second and third.
    for (const auto& [document, dependencies] : accepted) {
        EXPECT_EQ(parseOutputFileMap(document, "/m.json").dependencies, dependencies) << document;
    }
}

TEST(OutputFileMap, NestingPastTheBoundIsReportedAsSuch) {
    try {
        parseOutputFileMap(nestedArrays(kOutputFileMapMaxDepth + 1), "/m.json");
        FAIL() << "accepted";
    } catch (const Brassard::StubError& error) {
        // Offsets count from 0, so with a bound of 64 the brackets at bytes 0 to 63 are accepted
        // and the one at byte 64 is reported.
        EXPECT_EQ(std::string(error.what()), "invalid JSON in output file map '/m.json' at byte " +
                                                 std::to_string(kOutputFileMapMaxDepth) + ": nested deeper than " +
                                                 std::to_string(kOutputFileMapMaxDepth) + " levels");
    }
}

// Together with the test above this fixes the exact edge: the bound itself passes and one level
// more fails. The shape is false because the top level is an array.
TEST(OutputFileMap, AcceptsNestingUpToTheBound) {
    EXPECT_FALSE(parseOutputFileMap(nestedArrays(kOutputFileMapMaxDepth), "/m.json").isObjectOfObjects);
}

TEST(OutputFileMap, KeepsEveryEntryOfALargeMap) {
    std::string document = "{";
    std::vector<std::string> expected;
    for (int i = 0; i < 1500; ++i) {
        const std::string n = std::to_string(i);
        // The comma goes before every entry but the first, since a trailing one would make the
        // document invalid.
        if (i > 0) document += ",";
        document += "\"/src/F" + n + ".swift\": {\"object\": \"/o/F" + n + ".o\", \"dependencies\": \"/o/F" + n +
                    ".d\", \"swift-dependencies\": \"/o/F" + n + ".swiftdeps\", \"diagnostics\": \"/o/F" + n +
                    ".dia\"}";
        expected.push_back("/o/F" + n + ".d");
    }
    document += "}";
    const OutputFileMapFacts facts = parseOutputFileMap(document, "/m.json");
    EXPECT_TRUE(facts.isObjectOfObjects);
    // Comparing whole vectors checks the count and the order as well, and a "swift-dependencies"
    // value taken by mistake would show up here.
    EXPECT_EQ(facts.dependencies, expected);
}

} // namespace
