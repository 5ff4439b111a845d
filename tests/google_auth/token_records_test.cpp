// The token answers as the provider sends them, and the stored record's text.

#include <gtest/gtest.h>

#include "src/google_auth/token_records.hpp"

namespace zelv {
namespace {

// body is the raw answer text; expected is compared member by member only when error is empty.
struct TokenCase {
    const char* body;
    const char* error;  // Empty: the answer is accepted.
    GoogleTokenResponse expected;
};

// expires_in must be a JSON integer from 0 to 2^64 - 1. One more is read as a floating value and
// refused, and any number written with a fraction or an exponent is refused even when it is whole.
TEST(GoogleTokenResponse, ReadsTheDriveAnswer) {
    // token_type defaults to Bearer and keeps its case, and refresh_token defaults to empty.
    // Surrounding whitespace and unknown members, even repeated ones, are accepted. A known member
    // given twice or as null is refused.
    const TokenCase cases[] = {
        {R"({"access_token":"ya29.a","expires_in":3599})", "", {"ya29.a", "Bearer", "", 3599}},
        {" \n{\"access_token\":\"a\",\"token_type\":\"bearer\",\"refresh_token\":\"1//r\",\"expires_in\":0}\t",
         "",
         {"a", "bearer", "1//r", 0}},
        {R"({"scope":"x","scope":"y","id_token":{"a":[1]},"access_token":"a","expires_in":18446744073709551615})",
         "",
         {"a", "Bearer", "", 18446744073709551615ull}},
        {R"({"access_token":"a"})", "missing field `expires_in`", {}},
        {R"({"expires_in":1})", "missing field `access_token`", {}},
        {R"({"access_token":"a","expires_in":-1})", "invalid value: integer `-1`, expected u64", {}},
        {R"({"access_token":"a","expires_in":3599.5})", "invalid type: floating point `3599.5`, expected u64", {}},
        {R"({"access_token":"a","expires_in":3599.0})", "invalid type: floating point `3599.0`, expected u64", {}},
        {R"({"access_token":"a","expires_in":1e3})", "invalid type: floating point `1000.0`, expected u64", {}},
        {R"({"access_token":"a","expires_in":18446744073709551616})",
         "invalid type: floating point `18446744073709551616.0`, expected u64", {}},
        {R"({"access_token":"a","expires_in":"3599"})", "invalid type: string \"3599\", expected u64", {}},
        {R"({"access_token":"a","token_type":"x","token_type":"y","expires_in":1})", "duplicate field `token_type`", {}},
        {R"({"access_token":"a","expires_in":1,"access_token":"b"})", "duplicate field `access_token`", {}},
        {R"({"access_token":"a","token_type":null,"expires_in":1})", "invalid type: null, expected a string", {}},
        {R"({"access_token":null,"expires_in":1})", "invalid type: null, expected a string", {}},
        {R"(["a","Bearer","",1])", "invalid type: sequence, expected struct GoogleTokenResponse", {}},
    };
    for (const auto& row : cases) {
        auto read = read_google_token_response(row.body);
        // An empty error string marks a row that must be accepted; testing its first character is
        // enough.
        if (*row.error != '\0') {
            ASSERT_FALSE(read) << row.body;
            EXPECT_EQ(read.error(), row.error) << row.body;
            continue;
        }
        ASSERT_TRUE(read) << row.body << ": " << read.error();
        EXPECT_EQ(read->access_token, row.expected.access_token) << row.body;
        EXPECT_EQ(read->token_type, row.expected.token_type) << row.body;
        EXPECT_EQ(read->refresh_token, row.expected.refresh_token) << row.body;
        EXPECT_EQ(read->expires_in, row.expected.expires_in) << row.body;
    }
}

// An empty body, a cut-off object, a second value after the first and single-quoted keys all fail
// as parse errors, reported without the JSON library's exception tag.
TEST(GoogleTokenResponse, RefusesWhatIsNotOneJsonValue) {
    for (const char* body : {"", "{", R"({"access_token":"a","expires_in":1} {})", "{'a':1}"}) {
        auto read = read_google_token_response(body);
        ASSERT_FALSE(read) << body;
        EXPECT_NE(read.error().find("parse error"), std::string::npos) << read.error();
        EXPECT_EQ(read.error().find("[json.exception"), std::string::npos) << read.error();
    }
}

// The sign-in reader looks only at id_token: other members, even a negative expires_in, are
// ignored, and an absent id_token reads as empty.
TEST(GoogleIdTokenResponse, ReadsTheSignInAnswer) {
    const std::pair<const char*, const char*> accepted[] = {
        {R"({"id_token":"eyJ.a.b","access_token":"x","expires_in":-5})", "eyJ.a.b"},
        {R"({})", ""},
        {R"({"id_token":""})", ""},
    };
    for (const auto& [body, id_token] : accepted) {
        auto read = read_google_id_token_response(body);
        ASSERT_TRUE(read) << body << ": " << read.error();
        EXPECT_EQ(read->id_token, id_token);
    }
    // A present id_token must be a non-null string given once, and the top level must be an
    // object.
    const std::pair<const char*, const char*> refused[] = {
        {R"({"id_token":null})", "invalid type: null, expected a string"},
        {R"({"id_token":7})", "invalid type: integer `7`, expected a string"},
        {R"({"id_token":"a","id_token":"b"})", "duplicate field `id_token`"},
        {R"("eyJ")", "invalid type: string \"eyJ\", expected struct GoogleIdTokenResponse"},
    };
    for (const auto& [body, error] : refused) {
        auto read = read_google_id_token_response(body);
        ASSERT_FALSE(read) << body;
        EXPECT_EQ(read.error(), error);
    }
}

// Members are written without spaces in the order access_token, token_type, refresh_token, expiry.
TEST(StoredGoogleToken, IsCompactJsonInDeclarationOrder) {
    auto json = stored_google_token_json({"a\"\\\n\x01", "Bearer", "", "2025-06-01T12:00:00+00:00"});
    ASSERT_TRUE(json) << json.error();
    EXPECT_EQ(*json, R"({"access_token":"a\"\\\n\u0001","token_type":"Bearer","refresh_token":"",)"
                     R"("expiry":"2025-06-01T12:00:00+00:00"})");
    auto non_ascii = stored_google_token_json({"ç€😀", "b", "c", "d"});
    ASSERT_TRUE(non_ascii);
    EXPECT_EQ(*non_ascii, R"({"access_token":"ç€😀","token_type":"b","refresh_token":"c","expiry":"d"})");
}

}  // namespace
}  // namespace zelv
