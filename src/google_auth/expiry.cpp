#include "src/google_auth/expiry.hpp"

#include <limits>

#include <fmt/format.h>

namespace zelv {

namespace {

constexpr std::string_view expiry_out_of_range = "Token süresi tarih olarak gösterilemiyor: expires_in {}";

}  // namespace

fw::Result<TokenTime> token_expiry(TokenTime now, std::uint64_t expires_in) {
    using std::chrono::nanoseconds;
    const auto headroom = std::chrono::floor<std::chrono::seconds>(nanoseconds::max() - now.time_since_epoch());
    if (expires_in > static_cast<std::uint64_t>(headroom.count()))
        return fw::fail(fmt::format(expiry_out_of_range, expires_in));
    return now + std::chrono::seconds(static_cast<std::int64_t>(expires_in));
}

std::string rfc3339_utc(TokenTime time) {
    using namespace std::chrono;
    const auto day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss clock(time - day);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                   static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                   clock.hours().count(), clock.minutes().count(), clock.seconds().count());
    const auto fraction = clock.subseconds().count();  // Nanoseconds.
    if (fraction % 1'000'000 == 0 && fraction != 0)
        text += fmt::format(".{:03}", fraction / 1'000'000);
    else if (fraction % 1'000 == 0 && fraction != 0)
        text += fmt::format(".{:06}", fraction / 1'000);
    else if (fraction != 0)
        text += fmt::format(".{:09}", fraction);
    return text + "+00:00";
}

}  // namespace zelv
