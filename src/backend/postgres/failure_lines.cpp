/*
 * Picks out the line of a PostgreSQL program's output that says why it failed. Both public finders
 * run first_line_with over the output, each with its own marker set. They take the first line that
 * holds any marker, plus a HINT line right below it. with_causes then puts such lines under a
 * start's own message.
 */
#include "src/backend/postgres/failure_lines.hpp"

#include <array>
#include <span>

#include "framework/base/text_lines.hpp"
#include "framework/base/unicode_text.hpp"
#include "framework/base/utf8.hpp"

namespace zelv {

namespace {

constexpr std::string_view fatal = "FATAL:";
constexpr std::string_view panic = "PANIC:";
constexpr std::array<std::string_view, 4> tool_markers{"error:", "ERROR:", fatal, panic};
constexpr std::array<std::string_view, 2> server_markers{fatal, panic};

constexpr std::string_view hint = "HINT:";

// Each line is searched for every marker, and the one found earliest on the line wins. Example:
// "[42] FATAL:  could not lock file" gives "FATAL:  could not lock file", while "initdb: error:
// could not create directory" is kept whole.
std::optional<std::string> first_line_with(std::string_view output, std::span<const std::string_view> markers) {
    const std::string text = fw::utf8_decode_lossy(output);
    const auto lines = fw::text_lines(text);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        std::string_view line = lines[index];
        std::size_t at = std::string_view::npos;
        std::string_view marker;
        for (const std::string_view each : markers)
            if (const auto found = line.find(each); found < at) {
                at = found;
                marker = each;
            }
        if (at == std::string_view::npos)
            continue;
        // Only the server writes these first on a line, after its log-line prefix; the
        // tools name themselves before an error they pass on.
        if (marker == fatal || marker == panic)
            line.remove_prefix(at);
        std::string found(fw::trim_white_space(line));
        // The hint that follows says what to do ("Check free disk space.").
        if (index + 1 < lines.size())
            if (const auto hint_at = lines[index + 1].find(hint); hint_at != std::string_view::npos)
                found += "\n" + std::string(fw::trim_white_space(lines[index + 1].substr(hint_at)));
        return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> tool_error_line(std::string_view output) { return first_line_with(output, tool_markers); }

std::optional<std::string> server_failure_line(std::string_view output) {
    return first_line_with(output, server_markers);
}

// Absent and empty causes are skipped: "start failed" with causes {none, "FATAL: x"} gives "start
// failed\nFATAL: x".
std::string with_causes(std::string text, const std::vector<std::optional<std::string>>& causes) {
    for (const auto& cause : causes)
        if (cause && !cause->empty())
            text += "\n" + *cause;
    return text;
}

}  // namespace zelv
