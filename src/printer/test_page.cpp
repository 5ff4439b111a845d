/*
 * Builds the bytes of an ESC/POS test page. It resets the printer, selects a character table,
 * prints a centred title, the name and the time, then a left-aligned rule and lines for
 * connection, paper and width, and ends with feeds and a cut. PageBuilder appends raw command
 * bytes and newline-ended texts to one vector, which take hands out once. Texts are copied byte
 * for byte with no conversion.
 */
#include "src/printer/test_page.hpp"

#include <algorithm>
#include <string>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace zelv::printer {
namespace {

constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t gs = 0x1D;
constexpr std::uint8_t lf = 0x0A;
constexpr std::uint8_t default_codepage = 61;

constexpr std::string_view title = "Zorvanta Test Baskisi";
constexpr std::string_view connection_line = "Baglanti: {}";
constexpr std::string_view paper_line = "Kagit   : {}";
constexpr std::string_view width_line = "Genislik: {} dot";

// Dashes across the paper: roughly one per 14 dots, capped for the wide heads.
std::size_t rule_width(std::uint32_t dot_width) {
    // Worked widths: 576 gives 42, 480 gives 32, 384 gives 384/14 = 27, and 200 gives 14, raised
    // to the floor of 20. Any width below 280 gets 20.
    if (dot_width > 559)
        return 42;
    if (dot_width > 399)
        return 32;
    return std::max<std::size_t>(dot_width / 14, 20);
}

class PageBuilder {
public:
    // Command bytes go in as they are, with no line feed added.
    void bytes(std::initializer_list<std::uint8_t> values) { m_page.insert(m_page.end(), values); }
    void line(std::string_view text) {
        m_page.insert(m_page.end(), text.begin(), text.end());
        m_page.push_back(lf);
    }
    // Moves the buffer out, leaving the builder with nothing useful, so it serves one page.
    std::vector<std::uint8_t> take() { return std::move(m_page); }

private:
    std::vector<std::uint8_t> m_page;
};

}  // namespace

std::vector<std::uint8_t> build_test_page(std::string_view name, std::string_view connection_label,
                                          std::string_view paper_label, std::uint32_t dot_width,
                                          std::optional<std::uint8_t> codepage, const std::tm& local_time) {
    PageBuilder page;
    page.bytes({esc, '@'});                                 // Initialise.
    // With no codepage given, the default table number is sent.
    page.bytes({esc, 't', codepage.value_or(default_codepage)});  // Character code table.
    page.bytes({esc, 'a', 1});                              // Centred.
    page.line(title);
    page.line(name);
    // Shows local_time as given, to the minute; no time-zone conversion happens here.
    page.line(fmt::format("{:%Y-%m-%d %H:%M}", local_time));
    page.bytes({esc, 'a', 0});  // Left-aligned.
    page.line(std::string(rule_width(dot_width), '-'));
    page.line(fmt::format(connection_line, connection_label));
    page.line(fmt::format(paper_line, paper_label));
    page.line(fmt::format(width_line, dot_width));
    page.bytes({lf, lf, lf});
    // The cut is the last command on every page, after the three feeds.
    page.bytes({gs, 'V', 1});  // Cut.
    return page.take();
}

}  // namespace zelv::printer
