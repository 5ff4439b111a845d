/*
 * Parses JSON through nlohmann's SAX interface and passes every event on to the library's DOM
 * builder, so the result is the value the DOM parser would build. Alongside, it keeps a set of the
 * keys already seen in each open object. Watched decides which keys count: with a list, only those
 * keys in the outermost object; without one, every key at every depth. The handler keeps one
 * failure text, either a duplicate key or a parse error with the library's tag removed, and
 * parse_watching reports that text ahead of the parser's plain false.
 */
#include "framework/base/json_unique_keys.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace fw::json_read {

namespace {

using Json = nlohmann::json;
using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

// The keys that may not appear twice: those of a list in the outermost object, or
// every key of every object.
struct Watched {
    // Without a list, every key is watched; an empty list watches no key at all.
    std::optional<std::span<const std::string_view>> outermost_keys;

    bool covers(std::string_view key, int depth) const {
        if (!outermost_keys)
            return true;
        // Depth 1 is the outermost value, so the objects inside a top-level array, at depth 2, are
        // not watched.
        return depth == 1 && std::ranges::find(*outermost_keys, key) != outermost_keys->end();
    }
};

// Builds the value as the DOM parser would, and stops at the second sight of a
// watched key in one object.
class DuplicateRefusingSax {
public:
    // Passing false tells the builder not to throw on a parse error; it records the error and
    // returns false instead.
    DuplicateRefusingSax(Json& result, Watched watched) : m_builder(result, false), m_watched(watched) {}

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const std::string& text) { return m_builder.number_float(value, text); }
    bool string(std::string& value) { return m_builder.string(value); }
    bool binary(Json::binary_t& value) { return m_builder.binary(value); }

    // m_depth counts objects and arrays alike, but only objects push a set, so back() in key() is
    // always the innermost object.
    bool start_object(std::size_t size) {
        ++m_depth;
        m_open_objects.emplace_back();
        return m_builder.start_object(size);
    }
    bool end_object() {
        --m_depth;
        m_open_objects.pop_back();
        return m_builder.end_object();
    }
    bool start_array(std::size_t size) {
        ++m_depth;
        return m_builder.start_array(size);
    }
    bool end_array() {
        --m_depth;
        return m_builder.end_array();
    }

    // In {"a":1,"a":2} with every key watched, the second insert of "a" finds the key already
    // there and the parse stops with "duplicate field `a`".
    bool key(std::string& key) {
        if (m_watched.covers(key, m_depth) && !m_open_objects.back().insert(key).second) {
            m_failure = duplicate_field(key);
            return false;
        }
        // Keys that are not watched go straight to the builder and are not stored.
        return m_builder.key(key);
    }

    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
        // The library's text starts with its own tag ("[json.exception.parse_error.101] ").
        std::string text = error.what();
        // The text is cut just past the first "] ", leaving only the library's own description.
        if (auto end_of_tag = text.find("] "); text.starts_with("[json.exception.") && end_of_tag != std::string::npos)
            text.erase(0, end_of_tag + 2);
        m_failure = std::move(text);
        return m_builder.parse_error(position, token, error);
    }

    const std::optional<std::string>& failure() const { return m_failure; }

private:
    DomBuilder m_builder;
    Watched m_watched;
    // The watched keys seen so far in each object open at the parser's position.
    std::vector<std::set<std::string, std::less<>>> m_open_objects;
    int m_depth = 0;
    std::optional<std::string> m_failure;
};

// result is filled by the builder during the parse.
Result<Json> parse_watching(std::string_view text, Watched watched) {
    Json result;
    DuplicateRefusingSax sax(result, watched);
    // sax_parse is strict by default, so anything other than white space after the value is a
    // parse error.
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &sax);
    if (sax.failure())
        return fail(*sax.failure());
    // A last resort for a stop that left no failure text.
    if (!parsed)
        return fail("the JSON text is not valid");
    return result;
}

}  // namespace

std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

Result<nlohmann::json> parse_refusing_duplicates(std::string_view text, std::span<const std::string_view> watched) {
    return parse_watching(text, Watched{watched});
}

Result<nlohmann::json> parse_refusing_any_duplicate(std::string_view text) { return parse_watching(text, Watched{}); }

}  // namespace fw::json_read
