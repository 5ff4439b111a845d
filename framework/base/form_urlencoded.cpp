/*
 * Parses and serializes form-urlencoded pairs. Parsing turns "+" into a space before
 * percent-decoding, so "%2B" stays a literal "+", and then replaces invalid UTF-8; serializing
 * writes a space as "+" and passes every other byte through the form percent-encode set.
 */
#include "framework/base/form_urlencoded.hpp"

#include <algorithm>

#include "framework/base/percent_encoding.hpp"
#include "framework/base/utf8.hpp"

namespace fw {

namespace {

std::string decode_form_text(std::string_view text) {
    std::string spaced(text);
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return utf8_decode_lossy(percent_decode(spaced));
}

void append_form_encoded(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == ' ')
            out += '+';
        else
            append_percent_encoded(out, std::string_view(&c, 1), PercentEncodeSet::form_urlencoded);
    }
}

}  // namespace

FormPairs parse_form_urlencoded(std::string_view input) {
    FormPairs pairs;
    while (!input.empty()) {
        const auto ampersand = input.find('&');
        const auto sequence = input.substr(0, ampersand);
        // The "&" is consumed with its piece, so "a&&b" and a trailing "&" give only empty pieces,
        // which are skipped.
        input.remove_prefix(ampersand == std::string_view::npos ? input.size() : ampersand + 1);
        if (sequence.empty())
            continue;
        const auto equals = sequence.find('=');
        const auto name = sequence.substr(0, equals);
        // A piece without "=" is a name with an empty value, so "flag" parses to ("flag", "").
        const auto value = equals == std::string_view::npos ? std::string_view() : sequence.substr(equals + 1);
        pairs.emplace_back(decode_form_text(name), decode_form_text(value));
    }
    return pairs;
}

std::string serialize_form_urlencoded(const FormPairs& pairs) {
    std::string text;
    for (const auto& [name, value] : pairs) {
        if (!text.empty())
            text += '&';
        append_form_encoded(text, name);
        // Every pair gets its "=", even with an empty value, so ("flag", "") serializes to
        // "flag=".
        text += '=';
        append_form_encoded(text, value);
    }
    return text;
}

}  // namespace fw
