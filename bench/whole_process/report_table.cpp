/*
 * Renders the rows in two passes: the first finds each column's widest cell, the second pads every
 * cell, with a dashed rule after the header row.
 */
#include "bench/whole_process/report_table.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zelv::bench {

std::string ReportTable::text() const {
    std::vector<std::size_t> widths;
    for (const auto& row : m_rows) {
        // Rows may differ in length; widths grows to the longest row, and a shorter row simply
        // ends early.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());
    }
    std::string out;
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        const auto& row = m_rows[index];
        for (std::size_t column = 0; column < row.size(); ++column) {
            out += column == 0 ? fmt::format("{:<{}}", row[column], widths[column])
                               : fmt::format("  {:>{}}", row[column], widths[column]);
        }
        out += '\n';
        if (index == 0) {
            std::size_t total = 0;
            for (std::size_t width : widths)
                total += width + 2;
            // Each column after the first adds two spaces; widths 5 and 3 give total 12, so 10
            // dashes.
            out += std::string(total - 2, '-') + '\n';
        }
    }
    return out;
}

}  // namespace zelv::bench
