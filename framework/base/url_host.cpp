/*
 * Turns the host part of a URL into its serialised form. parse_host sends bracketed input to the
 * IPv6 parser and serialiser, and sends non-special schemes to the opaque host check with C0
 * percent-encoding. Other hosts are percent-decoded, read as UTF-8 and converted to lower-case
 * ASCII, directly for plain ASCII names or through ICU's UTS #46 for international ones. The
 * result is then checked for forbidden characters and, when its last label is numeric, reparsed as
 * an IPv4 address. The only shared state is one ICU IDNA handle, opened on first use and kept for
 * the rest of the program.
 */
#include "framework/base/url_host.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include <unicode/uidna.h>

#include "framework/base/ascii.hpp"
#include "framework/base/percent_encoding.hpp"
#include "framework/base/utf8.hpp"

namespace fw {

namespace {

constexpr std::string_view invalid_ipv4_text = "invalid IPv4 address";
constexpr std::string_view invalid_ipv6_text = "invalid IPv6 address";
constexpr std::string_view invalid_domain_character_text = "invalid domain character";
constexpr std::string_view invalid_international_domain_text = "invalid international domain name";
constexpr std::string_view empty_host_text = "empty host";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }


bool is_forbidden_host_code_point(char c) {
    // The explicit length 17 keeps the leading NUL in the set, which a plain C string would end
    // at.
    return std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17).find(c) != std::string_view::npos;
}

bool is_forbidden_domain_code_point(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Adds every C0 control, "%" and DEL to the host set, because a domain is checked after
    // percent-decoding.
    return is_forbidden_host_code_point(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

// Always returns at least one part: "" gives [""] and "a.b." gives ["a", "b", ""], so callers may
// take back() safely.
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

// One dotted part of an IPv4 address, in decimal, octal ("0" prefix) or hex ("0x").
// Values beyond 32 bits stop growing: no address can hold them, so any of them fails.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty())
        return std::nullopt;
    int radix = 10;
    // "0x" alone has an empty remainder, so the loop never runs and it reads as 0; "0" alone stays
    // decimal. Example: "010" is octal 8, while "09" fails because 9 is not an octal digit.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    constexpr std::uint64_t beyond_32_bits = std::uint64_t{1} << 32;
    std::uint64_t value = 0;
    for (const char c : part) {
        const int digit = hex_digit_value(c);
        if (digit < 0 || digit >= radix)
            return std::nullopt;
        // Clamping at 2^32 keeps the 64-bit arithmetic from overflowing, since at most 2^32 * 16 +
        // 15 is ever formed; every clamped value fails parse_ipv4's range check.
        value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit), beyond_32_bits);
    }
    return value;
}

// Whether the domain's last label (a trailing dot aside) reads as a number, which makes
// the whole domain an IPv4 address or a failure.
bool ends_in_a_number(std::string_view domain) {
    auto parts = split_on_dots(domain);
    // A single trailing dot is ignored, but "." and "" are not numbers. Example: "a.1." ends in
    // "1" and counts, and "foo.0x" counts too, which then makes parse_ipv4 fail on "foo".
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const auto last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit))
        return true;
    return parse_ipv4_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view text) {
    auto parts = split_on_dots(text);
    // One trailing dot is allowed; an empty part anywhere else fails as a number.
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return fail(std::string(invalid_ipv4_text));
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number)
            return fail(std::string(invalid_ipv4_text));
        numbers.push_back(*number);
    }
    // Every part but the last is one byte; the last fills the bytes that remain.
    std::uint64_t address = numbers.back();
    // With n parts the last may use 5 - n bytes. Example: "0x7f.1" has n = 2, so the 1 must be
    // below 2^24; adding 127 << 24 gives 127.0.0.1.
    if (address >= (std::uint64_t{1} << (8 * (5 - numbers.size()))))
        return fail(std::string(invalid_ipv4_text));
    for (std::size_t index = 0; index + 1 < numbers.size(); ++index) {
        if (numbers[index] > 255)
            return fail(std::string(invalid_ipv4_text));
        address += numbers[index] << (8 * (3 - index));
    }
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        text += std::to_string((address >> shift) & 0xFF);
        if (shift > 0)
            text += '.';
    }
    return text;
}

using Ipv6Address = std::array<std::uint16_t, 8>;

Result<Ipv6Address> parse_ipv6(std::string_view input) {
    const auto failure = [] { return fail(std::string(invalid_ipv6_text)); };
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // Reading past the end yields NUL, which matches none of the characters tested, so lookahead
    // needs no bounds check.
    const auto at = [&](std::size_t index) { return index < input.size() ? input[index] : '\0'; };
    const auto at_end = [&] { return pointer >= input.size(); };

    // A leading colon must be part of "::". compress records the piece index where the zeros go,
    // and the pieces written after it are moved to the end once parsing is done.
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return failure();
        pointer += 2;
        compress = ++piece_index;
    }
    while (!at_end()) {
        if (piece_index == 8)
            return failure();
        // A piece's own trailing colon is consumed at its end, so a colon met here is the second
        // half of "::".
        if (at(pointer) == ':') {
            if (compress)
                return failure();
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits form a piece; a fifth leaves the pointer on a digit, and the
        // separator check below then fails.
        while (length < 4 && !at_end() && hex_digit_value(at(pointer)) >= 0) {
            value = value * 0x10 + static_cast<unsigned>(hex_digit_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.' && !at_end()) {
            // An IPv4 address in the last two pieces.
            if (length == 0)
                return failure();
            // The digits just read were the first IPv4 number, so the pointer moves back over them
            // to reread them in decimal; the four numbers need two pieces, hence the index limit
            // of 6.
            pointer -= length;
            if (piece_index > 6)
                return failure();
            int numbers_seen = 0;
            while (!at_end()) {
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return failure();
                }
                if (at_end() || !is_ascii_digit(at(pointer)))
                    return failure();
                std::optional<unsigned> ipv4_piece;
                while (!at_end() && is_ascii_digit(at(pointer))) {
                    const unsigned number = static_cast<unsigned>(at(pointer) - '0');
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return failure();
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return failure();
                    ++pointer;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return failure();
            break;
        }
        if (!at_end() && at(pointer) == ':') {
            ++pointer;
            // A colon as the last character is refused, so "1:" fails while "1::" passes.
            if (at_end())
                return failure();
        } else if (!at_end()) {
            return failure();
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // The pieces after the compression point are swapped into the last slots. Example: "1::2"
        // leaves piece 2 holding 2 with swaps = 1, which moves it to piece 7 and gives [1, 0, 0,
        // 0, 0, 0, 0, 2]. Without "::", exactly eight pieces are required.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return failure();
    }
    return address;
}

// Lower-case hex pieces, the first longest run of two or more zero pieces as "::".
std::string serialize_ipv6(const Ipv6Address& address) {
    std::optional<std::size_t> compress;
    // Starting at 1 means only runs of two or more zero pieces qualify, and the strict comparison
    // keeps the first of equally long runs. Example: [1, 0, 0, 2, 0, 0, 0, 3] compresses at 4 and
    // gives "[1:0:0:2::3]".
    std::size_t longest_run = 1;
    for (std::size_t start = 0; start < address.size();) {
        std::size_t end = start;
        while (end < address.size() && address[end] == 0)
            ++end;
        if (end - start > longest_run) {
            longest_run = end - start;
            compress = start;
        }
        start = end == start ? start + 1 : end;
    }
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::string text = "[";
    for (std::size_t index = 0; index < address.size(); ++index) {
        if (compress && index == *compress) {
            // Away from the start, the previous piece already ends in ":", so one more colon makes
            // "::"; a run reaching the end leaves text such as "[1::]".
            text += index == 0 ? "::" : ":";
            index += longest_run - 1;
            continue;
        }
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const auto digit = (address[index] >> shift) & 0xF;
            // Leading zero digits are dropped, but the last digit is always written, so a zero
            // piece prints as "0".
            if (digit == 0 && leading && shift > 0)
                continue;
            leading = false;
            text += hex_digits[digit];
        }
        if (index != 7)
            text += ':';
    }
    text += ']';
    return text;
}

bool starts_with_ace_prefix(std::string_view label) {
    // Only "x" and "n" are compared case-insensitively, which is enough since the dashes have no
    // case.
    return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
           label[3] == '-';
}

// UTS #46 processing with the URL Standard's flags: CheckBidi and CheckJoiners on,
// nontransitional, and neither hyphen nor DNS length rules (ICU reports those, and
// they are ignored here).
Result<std::string> international_domain_to_ascii(std::string_view domain) {
    // Opened once on first use; if opening fails, the handle stays null and every international
    // name fails from then on.
    static UIDNA* const uts46 = [] {
        UErrorCode status = U_ZERO_ERROR;
        return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &status);
    }();
    if (uts46 == nullptr)
        return fail(std::string(invalid_international_domain_text));
    constexpr std::uint32_t ignored_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // A first guess at the output size; on overflow ICU reports the length it needs, the buffer is
    // resized to that and the call repeats.
    std::string ascii(domain.size() * 4 + 16, '\0');
    while (true) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const auto length = uidna_nameToASCII_UTF8(uts46, domain.data(), static_cast<std::int32_t>(domain.size()),
                                                   ascii.data(), static_cast<std::int32_t>(ascii.size()), &info,
                                                   &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            ascii.resize(static_cast<std::size_t>(length));
            continue;
        }
        // Error bits for empty labels, length limits and hyphen placement are masked out; any
        // other bit, such as a bidi or joiner violation, fails the host.
        if (U_FAILURE(status) || (info.errors & ~ignored_errors) != 0)
            return fail(std::string(invalid_international_domain_text));
        ascii.resize(static_cast<std::size_t>(length));
        return ascii;
    }
}

Result<std::string> domain_to_ascii(std::string_view domain) {
    // ASCII labels without the IDNA prefix only need lower-casing; that is all UTS #46 does to them.
    std::string ascii;
    const auto labels = split_on_dots(domain);
    // The fast path only lower-cases. Any non-ASCII byte, or a label starting with "xn--" that
    // must be checked as Punycode, goes through ICU instead.
    const bool plain_ascii =
        std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
        std::none_of(labels.begin(), labels.end(), starts_with_ace_prefix);
    if (plain_ascii)
        std::transform(domain.begin(), domain.end(), std::back_inserter(ascii), [](char c) { return ascii_lower(c); });
    else
        ascii = FW_TRY(international_domain_to_ascii(domain));
    // Refuses an empty domain, such as the empty text left after percent-decoding an empty host.
    if (ascii.empty())
        return fail(std::string(empty_host_text));
    // Runs after the conversion too, so a percent-decoded "%2F" or a forbidden character produced
    // by IDNA still fails.
    if (std::any_of(ascii.begin(), ascii.end(), is_forbidden_domain_code_point))
        return fail(std::string(invalid_domain_character_text));
    return ascii;
}

Result<std::string> parse_opaque_host(std::string_view input) {
    // "%" is not in the host set, so existing escapes pass through unchanged; the input is never
    // percent-decoded or lower-cased.
    if (std::any_of(input.begin(), input.end(), is_forbidden_host_code_point))
        return fail(std::string(invalid_domain_character_text));
    std::string host;
    append_percent_encoded(host, input, PercentEncodeSet::c0_control);
    return host;
}

}  // namespace

Result<std::string> parse_host(std::string_view input, HostSyntax syntax) {
    // "[" alone is refused by the size check; the brackets are stripped before parsing and added
    // again by the serialiser.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return fail(std::string(invalid_ipv6_text));
        return serialize_ipv6(FW_TRY(parse_ipv6(input.substr(1, input.size() - 2))));
    }
    if (syntax == HostSyntax::opaque)
        return parse_opaque_host(input);
    // Decoding comes first, so "%C3%A9" reaches IDNA as "é", and invalid UTF-8 left after decoding
    // becomes U+FFFD, which IDNA refuses.
    const std::string domain = utf8_decode_lossy(percent_decode(input));
    std::string ascii = FW_TRY(domain_to_ascii(domain));
    // The IPv4 test runs on the converted ASCII, so full-width digits mapped by IDNA are also read
    // as an address.
    if (ends_in_a_number(ascii))
        return serialize_ipv4(FW_TRY(parse_ipv4(ascii)));
    return ascii;
}

}  // namespace fw
