/*
 * Parses JSON through nlohmann's callback parser, keeping a set of keys for each object still
 * open, so a key repeated in one object is caught while the same key in sibling or nested objects
 * is allowed.
 */
#include "tools/acl_gen/strict_json.hpp"

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace acl_gen {

fw::Result<Json> parse_json_refusing_duplicate_keys(std::string_view text) {
    // The keys seen so far in each object that is open at the parser's position.
    std::vector<std::set<std::string>> open_objects;
    std::string duplicate;
    auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            open_objects.pop_back();
            break;
        case Json::parse_event_t::key:
            // Only the first duplicate is kept for the message; parsing still runs to the end.
            if (!open_objects.back().insert(parsed.get<std::string>()).second && duplicate.empty())
                duplicate = parsed.get<std::string>();
            break;
        default:
            break;
        }
        return true;
    };
    // With exceptions off a syntax error gives a discarded value instead of throwing; returning
    // true keeps every value.
    auto json = Json::parse(text, watch, false);
    if (json.is_discarded())
        return fw::fail("not valid JSON");
    if (!duplicate.empty())
        return fw::fail(fmt::format("the key \"{}\" appears twice in one object", duplicate));
    return json;
}

}  // namespace acl_gen
