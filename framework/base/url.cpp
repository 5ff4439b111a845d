/*
 * Parses absolute URL text into a UrlRecord and serialises that record back. parse_url replaces
 * invalid UTF-8, trims the ends and drops tabs and newlines, then runs a byte-level state machine.
 * That machine fills the record's scheme, credentials, host, port, path segments, query and
 * fragment, and sends each host to parse_host. Url's accessors rebuild the path, href and origin
 * from the finished record without parsing again. The first failure stops the machine and returns
 * one of a fixed set of messages.
 */
#include "framework/base/url.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "framework/base/ascii.hpp"
#include "framework/base/percent_encoding.hpp"
#include "framework/base/url_host.hpp"
#include "framework/base/utf8.hpp"

namespace fw {

namespace {

constexpr std::string_view relative_url_without_base_text = "relative URL without a base";
constexpr std::string_view empty_host_text = "empty host";
constexpr std::string_view invalid_port_text = "invalid port number";

// A scheme that gets authority and path handling of its own; file has no default port, so no port
// of a file URL is ever dropped as the default.
struct SpecialScheme {
    std::string_view name;
    std::optional<std::uint16_t> default_port;
};

// Searched linearly by find_special_scheme, which hands out pointers into this array; they stay
// valid for the whole program.
constexpr std::array<SpecialScheme, 6> special_schemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special_scheme(std::string_view scheme) {
    for (const auto& special : special_schemes) {
        if (special.name == scheme)
            return &special;
    }
    return nullptr;
}

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }

// Percent-encoded dots count too, in any case: "%2E" is a single-dot segment.
bool is_single_dot_segment(std::string_view segment) { return segment == "." || ascii_equals_ignoring_case(segment, "%2e"); }

// Covers every mix of a literal dot and "%2e" in either case, such as "%2E." or ".%2e".
bool is_double_dot_segment(std::string_view segment) {
    return segment == ".." || ascii_equals_ignoring_case(segment, ".%2e") || ascii_equals_ignoring_case(segment, "%2e.") ||
           ascii_equals_ignoring_case(segment, "%2e%2e");
}

// Accepts "|" as well as ":", so "C|" is a drive letter; the path state rewrites the "|" to ":"
// before storing it.
bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    return is_windows_drive_letter(text) && text[1] == ':';
}

// Strips leading and trailing C0 controls and spaces and drops every tab and newline.
std::string prepare_input(std::string_view input) {
    const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!input.empty() && is_c0_or_space(input.front()))
        input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back()))
        input.remove_suffix(1);
    std::string prepared;
    prepared.reserve(input.size());
    for (const char c : input) {
        if (c != '\t' && c != '\n' && c != '\r')
            prepared += c;
    }
    return prepared;
}

// Removes the last path segment, except a Windows drive letter that a file URL's
// path starts with.
void shorten_path(UrlRecord& url) {
    if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0]))
        return;
    if (!url.path.empty())
        url.path.pop_back();
}

enum class State {
    scheme_start,
    scheme,
    special_authority_slashes,
    special_authority_ignore_slashes,
    path_or_authority,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// The basic URL parser's state machine, run without a base URL or a state override.
// It walks bytes rather than code points: every byte of a non-ASCII code point takes
// the same branch and is percent-encoded alike, so the outcome is the same.
Result<UrlRecord> run_parser(std::string_view input) {
    // The loop runs one step past the last byte and hands -1 to the states, so each state can
    // flush its buffer when the input ends.
    constexpr int end_of_input = -1;
    UrlRecord url;
    const SpecialScheme* special = nullptr;
    State state = State::scheme_start;
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    const auto size = static_cast<std::ptrdiff_t>(input.size());

    // States that want the current byte read again decrement pointer, and the loop's increment
    // then lands on the same byte; states that consume two bytes increment it once more.
    for (std::ptrdiff_t pointer = 0; pointer <= size; ++pointer) {
        const int c = pointer < size ? static_cast<unsigned char>(input[static_cast<std::size_t>(pointer)])
                                     : end_of_input;
        // Looks at the raw byte after the current one and is false at the end of the input.
        const auto next_is = [&](char expected) {
            return pointer + 1 < size && input[static_cast<std::size_t>(pointer + 1)] == expected;
        };
        const auto append_encoded = [&](std::string& out, PercentEncodeSet set) {
            const char byte = static_cast<char>(c);
            append_percent_encoded(out, std::string_view(&byte, 1), set);
        };
        // A backslash ends the authority only for special schemes; for others it is an ordinary
        // host byte.
        const bool ends_authority =
            c == end_of_input || c == '/' || c == '?' || c == '#' || (special != nullptr && c == '\\');
        const HostSyntax host_syntax = special != nullptr ? HostSyntax::special : HostSyntax::opaque;

        switch (state) {
        case State::scheme_start:
            if (!is_ascii_alpha(c))
                return fail(std::string(relative_url_without_base_text));
            // The scheme is lower-cased as it is read, so "HTTP:" finds the special entry "http".
            buffer += ascii_lower(c);
            state = State::scheme;
            break;

        case State::scheme:
            if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
                buffer += ascii_lower(c);
                break;
            }
            if (c != ':')
                return fail(std::string(relative_url_without_base_text));
            url.scheme = std::move(buffer);
            buffer.clear();
            // The special pointer set here decides, for the rest of the parse, how backslashes,
            // hosts, ports and queries are treated.
            special = find_special_scheme(url.scheme);
            if (url.scheme == "file") {
                state = State::file;
            } else if (special != nullptr) {
                state = State::special_authority_slashes;
            } else if (next_is('/')) {
                state = State::path_or_authority;
                ++pointer;
            } else {
                // With no slash, the rest up to "?" or "#" is one opaque segment, as in
                // "mailto:a@b"; the empty segment is created here so the opaque path state can
                // append to path.front().
                url.has_opaque_path = true;
                url.path.emplace_back();
                state = State::opaque_path;
            }
            break;

        case State::special_authority_slashes:
            // Two slashes after the scheme are consumed here. Otherwise the byte is read again by
            // the next state, which skips any run of "/" and "\", so "http:\\\\a" still reaches
            // the authority.
            state = State::special_authority_ignore_slashes;
            if (c == '/' && next_is('/'))
                ++pointer;
            else
                --pointer;
            break;

        case State::special_authority_ignore_slashes:
            if (c != '/' && c != '\\') {
                state = State::authority;
                --pointer;
            }
            break;

        case State::path_or_authority:
            if (c == '/') {
                state = State::authority;
            } else {
                state = State::path;
                --pointer;
            }
            break;

        case State::authority:
            // Each "@" flushes the buffer into the credentials. The first ":" ever seen switches
            // from username to password, so later colons land, encoded, in the password.
            if (c == '@') {
                // A second "@" belongs to the credentials.
                if (at_sign_seen)
                    buffer.insert(0, "%40");
                at_sign_seen = true;
                for (const char byte : buffer) {
                    if (byte == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    append_percent_encoded(password_token_seen ? url.password : url.username,
                                           std::string_view(&byte, 1), PercentEncodeSet::userinfo);
                }
                buffer.clear();
            } else if (ends_authority) {
                if (at_sign_seen && buffer.empty())
                    return fail(std::string(empty_host_text));
                // Read what followed the credentials again, as the host.
                pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                buffer.clear();
                state = State::host;
            } else {
                buffer += static_cast<char>(c);
            }
            break;

        case State::host:
            // inside_brackets keeps the colons of "[::1]" in the host instead of starting a port;
            // a colon with nothing before it fails even for non-special schemes.
            if (c == ':' && !inside_brackets) {
                if (buffer.empty())
                    return fail(std::string(empty_host_text));
                url.host = FW_TRY(parse_host(buffer, host_syntax));
                url.has_host = true;
                buffer.clear();
                state = State::port;
            } else if (ends_authority) {
                --pointer;
                if (special != nullptr && buffer.empty())
                    return fail(std::string(empty_host_text));
                url.host = FW_TRY(parse_host(buffer, host_syntax));
                url.has_host = true;
                buffer.clear();
                state = State::path_start;
            } else {
                if (c == '[')
                    inside_brackets = true;
                if (c == ']')
                    inside_brackets = false;
                buffer += static_cast<char>(c);
            }
            break;

        case State::port:
            if (is_ascii_digit(c)) {
                buffer += static_cast<char>(c);
                break;
            }
            if (!ends_authority)
                return fail(std::string(invalid_port_text));
            if (!buffer.empty()) {
                unsigned port = 0;
                // The overflow check runs after every digit, so a long run of digits fails before
                // unsigned could wrap. Example: "65536" fails on its last digit.
                for (const char digit : buffer) {
                    port = port * 10 + static_cast<unsigned>(digit - '0');
                    if (port > 65535)
                        return fail(std::string(invalid_port_text));
                }
                if (special == nullptr || special->default_port != port)
                    url.port = static_cast<std::uint16_t>(port);
                buffer.clear();
            }
            state = State::path_start;
            --pointer;
            break;

        case State::file:
            // Each file URL has a host, even an empty one, so href always writes "//" for it.
            url.has_host = true;
            if (c == '/' || c == '\\') {
                state = State::file_slash;
            } else {
                state = State::path;
                --pointer;
            }
            break;

        case State::file_slash:
            if (c == '/' || c == '\\') {
                state = State::file_host;
            } else {
                state = State::path;
                --pointer;
            }
            break;

        case State::file_host:
            if (!ends_authority) {
                buffer += static_cast<char>(c);
                break;
            }
            --pointer;
            if (is_windows_drive_letter(buffer)) {
                // "file://C:/x": the drive letter starts the path; the buffer carries it there.
                state = State::path;
                break;
            }
            if (!buffer.empty()) {
                url.host = FW_TRY(parse_host(buffer, HostSyntax::special));
                // A file URL's "localhost" host is stored as the empty host.
                if (url.host == "localhost")
                    url.host.clear();
                buffer.clear();
            }
            state = State::path_start;
            break;

        case State::path_start:
            if (special != nullptr) {
                state = State::path;
                if (c != '/' && c != '\\')
                    --pointer;
            } else if (c == '?') {
                url.query.emplace();
                state = State::query;
            } else if (c == '#') {
                url.fragment.emplace();
                state = State::fragment;
            } else if (c != end_of_input) {
                state = State::path;
                if (c != '/')
                    --pointer;
            }
            break;

        case State::path: {
            const bool slash = c == '/' || (special != nullptr && c == '\\');
            if (c != end_of_input && !slash && c != '?' && c != '#') {
                append_encoded(buffer, PercentEncodeSet::path);
                break;
            }
            // A dot segment ending at "?", "#" or the end adds an empty segment so the path keeps
            // its trailing slash. Example: "/a/b/.." gives segments ["a", ""], serialised "/a/".
            if (is_double_dot_segment(buffer)) {
                shorten_path(url);
                if (!slash)
                    url.path.emplace_back();
            } else if (is_single_dot_segment(buffer)) {
                if (!slash)
                    url.path.emplace_back();
            } else {
                if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer))
                    buffer[1] = ':';
                url.path.push_back(buffer);
            }
            buffer.clear();
            if (c == '?') {
                url.query.emplace();
                state = State::query;
            } else if (c == '#') {
                url.fragment.emplace();
                state = State::fragment;
            }
            break;
        }

        case State::opaque_path:
            if (c == '?') {
                url.query.emplace();
                state = State::query;
            } else if (c == '#') {
                url.fragment.emplace();
                state = State::fragment;
            } else if (c != end_of_input) {
                append_encoded(url.path.front(), PercentEncodeSet::c0_control);
            }
            break;

        case State::query:
            if (c == '#') {
                url.fragment.emplace();
                state = State::fragment;
            } else if (c != end_of_input) {
                // Special and non-special schemes use different encode sets for the query; the
                // byte at hand goes into the string that the "?" branch created.
                append_encoded(*url.query, special != nullptr ? PercentEncodeSet::special_query : PercentEncodeSet::query);
            }
            break;

        case State::fragment:
            if (c != end_of_input)
                append_encoded(*url.fragment, PercentEncodeSet::fragment);
            break;
        }
    }
    // A URL that ends while still in a credential, host or port state does not occur here, since
    // the end of input flushes each of them into a later state.
    return url;
}

}  // namespace

// An opaque path is returned as it stands; otherwise each segment is preceded by "/", so [""]
// gives "/" and no segments give "".
std::string Url::path() const {
    if (m_record.has_opaque_path)
        return m_record.path.front();
    std::string text;
    for (const auto& segment : m_record.path) {
        text += '/';
        text += segment;
    }
    return text;
}

// A URL without a query is read as the empty string.
FormPairs Url::query_pairs() const { return parse_form_urlencoded(m_record.query.value_or("")); }

std::string Url::href() const {
    std::string text = m_record.scheme + ":";
    // Credentials are written only when a host is present; the ":" appears only with a non-empty
    // password.
    if (m_record.has_host) {
        text += "//";
        if (!m_record.username.empty() || !m_record.password.empty()) {
            text += m_record.username;
            if (!m_record.password.empty())
                text += ":" + m_record.password;
            text += '@';
        }
        text += m_record.host;
        if (m_record.port)
            text += ":" + std::to_string(*m_record.port);
    } else if (!m_record.has_opaque_path && m_record.path.size() > 1 && m_record.path.front().empty()) {
        // Without it, "web+x:/.//p" would read back with "p" as its host.
        text += "/.";
    }
    text += path();
    if (m_record.query)
        text += "?" + *m_record.query;
    if (m_record.fragment)
        text += "#" + *m_record.fragment;
    return text;
}

std::string Url::origin() const {
    if (m_record.scheme == "file" || find_special_scheme(m_record.scheme) == nullptr)
        return "null";
    std::string text = m_record.scheme + "://" + m_record.host;
    if (m_record.port)
        text += ":" + std::to_string(*m_record.port);
    return text;
}

Result<Url> parse_url(std::string_view input) {
    // Invalid UTF-8 is replaced before the trimming and tab removal, so those steps and the parser
    // see only well-formed text.
    const std::string prepared = prepare_input(utf8_decode_lossy(input));
    return Url(FW_TRY(run_parser(prepared)));
}

}  // namespace fw
