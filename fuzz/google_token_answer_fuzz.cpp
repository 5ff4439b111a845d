// Any body reads as each token answer or fails with one message; an accepted
// answer's texts are valid UTF-8, as the JSON reader guarantees, and its outermost
// object names none of the answer's keys twice.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/base/utf8.hpp"
#include "src/google_auth/token_records.hpp"

namespace {

// How often each key of the outermost object occurs, counted apart from the reader.
class OuterKeyCounter : public nlohmann::json_sax<nlohmann::json> {
public:
    std::map<std::string, int> counts;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return ++m_depth, true; }
    bool end_object() override { return --m_depth, true; }
    bool start_array(std::size_t) override { return ++m_depth, true; }
    bool end_array() override { return --m_depth, true; }
    bool key(string_t& name) override {
        if (m_depth == 1)
            ++counts[name];
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    int m_depth = 0;
};

bool names_twice(const std::map<std::string, int>& counts, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (auto found = counts.find(key); found != counts.end() && found->second > 1)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    OuterKeyCounter counter;
    (void)nlohmann::json::sax_parse(body, &counter);
    if (auto tokens = zelv::read_google_token_response(body)) {
        if (!fw::is_utf8(tokens->access_token) || !fw::is_utf8(tokens->token_type))
            std::abort();
        if (names_twice(counter.counts, {"access_token", "token_type", "refresh_token", "expires_in"}))
            std::abort();
    }
    if (auto id = zelv::read_google_id_token_response(body)) {
        if (!fw::is_utf8(id->id_token) || names_twice(counter.counts, {"id_token"}))
            std::abort();
    }
    return 0;
}
