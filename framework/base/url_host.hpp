#pragma once
// The host of a URL: domains, IPv4 and IPv6 addresses and opaque hosts, read and
// serialised as the URL Standard's host parser does.

#include <string>
#include <string_view>

#include "framework/base/result.hpp"

namespace fw {

// Special schemes have domain or IP hosts; other schemes keep their host opaque
// (not lower-cased, only percent-encoded), unless it is an IPv6 address.
enum class HostSyntax { special, opaque };

// The host's serialisation: an IPv6 address in brackets, an IPv4 address in dotted
// decimal, a domain in lower-case ASCII (international names through IDNA), or the
// opaque host percent-encoded.
Result<std::string> parse_host(std::string_view input, HostSyntax syntax);

}  // namespace fw
