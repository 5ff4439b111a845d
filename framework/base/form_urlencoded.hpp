#pragma once
// application/x-www-form-urlencoded: the query pairs of URLs and form bodies.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Splits on "&" (skipping empty pieces), then at the first "="; "+" is a space and
// percent escapes are decoded. Names and values come out as UTF-8, with U+FFFD for
// bytes that are not.
FormPairs parse_form_urlencoded(std::string_view input);

// "name=value" joined by "&": a space is "+", alphanumerics and "*-._" stay, every
// other byte is "%XX" with upper-case hex digits.
std::string serialize_form_urlencoded(const FormPairs& pairs);

}  // namespace fw
