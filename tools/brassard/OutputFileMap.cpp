// The handler sees every event of the document and keeps a few facts; no tree is built, so a map
// of thousands of sources costs one pass over its bytes and one string per dependency file.
#include "OutputFileMap.hpp"

#include "Messages.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <optional>

namespace Brassard {
namespace {

namespace json = boost::json;
using json::error_code;
using json::string_view;

constexpr std::string_view kDependenciesKey = "dependencies";

enum class ValueKind { object, string, other };

// Depth counts the containers open around an event: 0 for the document's value, 1 for the
// members of the top-level object, 2 for the members of an inner object.
class MapHandler {
public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    OutputFileMapFacts facts;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }

    bool on_object_begin(error_code&) {
        valueBegins(ValueKind::object);
        ++depth_;
        if (depth_ == 2) dependency_.reset();
        return true;
    }
    bool on_object_end(std::size_t, error_code&) {
        if (depth_ == 2 && dependency_) facts.dependencies.push_back(std::move(*dependency_));
        --depth_;
        return true;
    }
    bool on_array_begin(error_code&) {
        valueBegins(ValueKind::other);
        ++depth_;
        return true;
    }
    bool on_array_end(std::size_t, error_code&) {
        --depth_;
        return true;
    }

    // Only keys of inner objects matter; the parser may hand a key over in several parts.
    bool on_key_part(string_view part, std::size_t, error_code&) {
        if (depth_ == 2) key_.append(part.data(), part.size());
        return true;
    }
    bool on_key(string_view part, std::size_t, error_code&) {
        if (depth_ == 2) {
            key_.append(part.data(), part.size());
            isDependenciesKey_ = key_ == kDependenciesKey;
            key_.clear();
        }
        return true;
    }

    // A string may arrive in several parts; the first one is where the value begins.
    bool on_string_part(string_view part, std::size_t, error_code&) {
        stringPart(part);
        return true;
    }
    bool on_string(string_view part, std::size_t, error_code&) {
        stringPart(part);
        inString_ = false;
        if (capturing_) {
            dependency_ = std::move(capture_);
            capture_.clear();
            capturing_ = false;
        }
        return true;
    }

    bool on_number_part(string_view, error_code&) { return true; }
    bool on_int64(std::int64_t, string_view, error_code&) { return scalar(); }
    bool on_uint64(std::uint64_t, string_view, error_code&) { return scalar(); }
    bool on_double(double, string_view, error_code&) { return scalar(); }
    bool on_bool(bool, error_code&) { return scalar(); }
    bool on_null(error_code&) { return scalar(); }

    // Comments are refused by the options; these only complete the handler's interface.
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }

private:
    bool scalar() {
        valueBegins(ValueKind::other);
        return true;
    }

    void stringPart(string_view part) {
        if (!inString_) {
            inString_ = true;
            valueBegins(ValueKind::string);
        }
        if (capturing_) capture_.append(part.data(), part.size());
    }

    // Called once at the start of every value, before its own depth is entered.
    void valueBegins(ValueKind kind) {
        switch (depth_) {
        case 0:
            facts.isObjectOfObjects = kind == ValueKind::object;
            break;
        case 1:
            if (kind != ValueKind::object) facts.isObjectOfObjects = false;
            break;
        case 2:
            if (isDependenciesKey_) {
                // A later "dependencies" member replaces an earlier one, whatever its type. Once
                // the shape is spoilt nothing more is kept; the rest is only validated.
                dependency_.reset();
                capturing_ = kind == ValueKind::string && facts.isObjectOfObjects;
                isDependenciesKey_ = false;
            }
            break;
        default:
            break;
        }
    }

    std::size_t depth_ = 0;
    std::string key_;
    bool isDependenciesKey_ = false;
    bool inString_ = false;
    bool capturing_ = false;
    std::string capture_;
    std::optional<std::string> dependency_;
};

} // namespace

OutputFileMapFacts parseOutputFileMap(std::string_view document, const std::string& path, std::size_t chunkSize) {
    json::parse_options options;
    options.max_depth = kOutputFileMapMaxDepth;
    options.allow_comments = false;
    options.allow_trailing_commas = false;
    options.allow_invalid_utf8 = false;

    json::basic_parser<MapHandler> parser(options);
    if (chunkSize == 0) chunkSize = document.size();
    error_code error;
    std::size_t offset = 0;
    // Every chunk but the last is announced as having more to follow; the last one (possibly
    // empty) ends the document, so a value cut short is an error rather than a wait.
    for (;;) {
        const std::size_t size = std::min(chunkSize, document.size() - offset);
        const bool last = offset + size == document.size();
        const std::size_t used = parser.write_some(!last, document.data() + offset, size, error);
        offset += used;
        if (!error && used < size) error = json::error::extra_data;
        if (error || last) break;
    }
    if (error) {
        const std::string reason = error == json::error::too_deep
                                       ? "nested deeper than " + std::to_string(kOutputFileMapMaxDepth) + " levels"
                                       : error.message();
        throw StubError("invalid JSON in output file map '" + path + "' at byte " + std::to_string(offset) + ": " +
                        reason);
    }
    OutputFileMapFacts facts = std::move(parser.handler().facts);
    if (!facts.isObjectOfObjects) facts.dependencies.clear();
    // A path cannot hold a NUL: the system would take the text before it, another file.
    for (const std::string& dependency : facts.dependencies) {
        if (dependency.find('\0') != std::string::npos) {
            throw StubError("invalid output file map '" + path +
                            "': a \"dependencies\" path holds a NUL character (\\u0000)");
        }
    }
    return facts;
}

} // namespace Brassard
