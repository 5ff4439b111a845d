#pragma once
// The update manifest that the update server publishes, read into what the updater
// needs. Free of Asio and coroutines: the fuzzers build this file with clang.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app/semver.hpp"
#include "framework/base/result.hpp"

namespace fw {

// A date-time with its offset from UTC, as RFC 3339 writes it.
struct OffsetDateTime {
    std::int64_t year = 0;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint32_t nanosecond = 0;
    std::int32_t offset_seconds = 0;  // East of UTC.
};

// The manifest's key of the platform this program runs on.
std::string_view running_platform();

struct UpdateManifest {
    SemVer version;
    std::optional<std::string> notes;
    std::optional<OffsetDateTime> pub_date;
    std::string url;        // Where the package is: an HTTPS address.
    std::string signature;  // The Base64 text of the package's minisign signature file.
};

// Reads the manifest: "version", optional "notes" and "pub_date", and the "url" and
// "signature" of the entry of `platform` under "platforms", or of the top level when
// there is no "platforms".
Result<UpdateManifest> read_update_manifest(std::string_view text, std::string_view platform = running_platform());

// An RFC 3339 date-time ("2025-01-02T03:04:05.5+03:00").
Result<OffsetDateTime> parse_rfc3339(std::string_view text);

// The shortest RFC 3339 form: the fraction without trailing zeros, "Z" for UTC. None
// for a year outside 0 to 9999 or an offset with seconds, which the form cannot carry.
std::optional<std::string> format_rfc3339(const OffsetDateTime& date);

}  // namespace fw
