/*
 * Parses the two token answers and serialises the stored token. Both readers go through
 * read_token_answer, which collects the table's keys and parses while refusing repeats of them. It
 * then requires an object and fills the record from the table.
 */
#include "src/google_auth/token_records.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "framework/base/json_record.hpp"
#include "framework/base/json_unique_keys.hpp"

namespace zelv {

namespace {

using fw::json_read::field;
using fw::json_read::Presence;

// token_type and refresh_token are Defaulted, so when absent they keep the struct's values,
// "Bearer" and empty.
constexpr std::array<fw::json_read::Field<GoogleTokenResponse>, 4> token_fields{{
    field<&GoogleTokenResponse::access_token, fw::json_read::text>("access_token"),
    field<&GoogleTokenResponse::token_type, fw::json_read::text>("token_type", Presence::Defaulted),
    field<&GoogleTokenResponse::refresh_token, fw::json_read::text>("refresh_token", Presence::Defaulted),
    field<&GoogleTokenResponse::expires_in, fw::json_read::u64>("expires_in"),
}};

constexpr std::array<fw::json_read::Field<GoogleIdTokenResponse>, 1> id_token_fields{{
    field<&GoogleIdTokenResponse::id_token, fw::json_read::text>("id_token", Presence::Defaulted),
}};

constexpr std::string_view expected_token_answer = "struct GoogleTokenResponse";
constexpr std::string_view expected_id_token_answer = "struct GoogleIdTokenResponse";

template <class Record, std::size_t Count>
fw::Result<Record> read_token_answer(std::string_view body, const std::array<fw::json_read::Field<Record>, Count>& fields,
                                     std::string_view expected) {
    // Only the table's keys are checked for repeats; other members may repeat and are ignored.
    std::array<std::string_view, Count> keys;
    for (std::size_t index = 0; index < Count; ++index)
        keys[index] = fields[index].key;
    const nlohmann::json value = FW_TRY(fw::json_read::parse_refusing_duplicates(body, keys));
    // A valid JSON array or string is refused here with the reader's type description.
    if (!value.is_object())
        return fw::fail(fw::json_read::invalid_type(value, expected));
    return fw::json_read::read_record_members(value.get_ref<const nlohmann::json::object_t&>(),
                                              fw::json_read::RecordLayout<Record>{expected, {}, {}, fields});
}

}  // namespace

fw::Result<GoogleTokenResponse> read_google_token_response(std::string_view body) {
    return read_token_answer(body, token_fields, expected_token_answer);
}

fw::Result<GoogleIdTokenResponse> read_google_id_token_response(std::string_view body) {
    return read_token_answer(body, id_token_fields, expected_id_token_answer);
}

fw::Result<std::string> stored_google_token_json(const StoredGoogleToken& token) {
    // ordered_json keeps insertion order, so the dump lists access_token, token_type,
    // refresh_token, expiry in that order.
    nlohmann::ordered_json json;
    json["access_token"] = token.access_token;
    json["token_type"] = token.token_type;
    json["refresh_token"] = token.refresh_token;
    json["expiry"] = token.expiry;
    try {
        return json.dump();
    } catch (const nlohmann::json::type_error& error) {  // A text that is not UTF-8.
        return fw::fail(error.what());
    }
}

}  // namespace zelv
