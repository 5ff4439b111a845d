#pragma once
// Absolute URLs read by the URL Standard's basic URL parser (no base URL).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/base/form_urlencoded.hpp"
#include "framework/base/result.hpp"

namespace fw {

// The parser's record of a URL, every part already percent-encoded as the URL
// Standard serialises it. Read it through `Url`.
struct UrlRecord {
    std::string scheme;
    std::string username;
    std::string password;
    std::string host;
    bool has_host = false;  // A host may be present and empty, as in "file:///tmp".
    std::optional<std::uint16_t> port;  // None when absent or the scheme's default.
    std::vector<std::string> path;  // The segments, or the one opaque path ("mailto:a@b").
    bool has_opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

class Url {
public:
    const std::string& scheme() const { return m_record.scheme; }
    const std::string& username() const { return m_record.username; }
    const std::string& password() const { return m_record.password; }
    // The serialised host ("[::1]" for IPv6); empty when there is none.
    const std::string& host() const { return m_record.host; }
    bool has_host() const { return m_record.has_host; }
    std::optional<std::uint16_t> port() const { return m_record.port; }
    // The serialised path: "/a/b", or the opaque path as it stands.
    std::string path() const;
    // Without the "?" or "#"; none when the URL has no "?" or "#" at all.
    const std::optional<std::string>& query() const { return m_record.query; }
    const std::optional<std::string>& fragment() const { return m_record.fragment; }
    // The query read as form-urlencoded pairs; none when there is no query.
    FormPairs query_pairs() const;
    std::string href() const;
    // "scheme://host[:port]" for http, https, ws, wss and ftp; "null" (an opaque origin)
    // for every other scheme.
    std::string origin() const;

private:
    friend Result<Url> parse_url(std::string_view input);
    explicit Url(UrlRecord record) : m_record(std::move(record)) {}

    UrlRecord m_record;
};

// Failures: "relative URL without a base", "empty host", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character",
// "invalid international domain name". Bytes that are not UTF-8 are read as U+FFFD.
Result<Url> parse_url(std::string_view input);

}  // namespace fw
