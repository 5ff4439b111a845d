#pragma once
// A plain-text table for a benchmark's report: columns padded to their widest cell.

#include <string>
#include <vector>

namespace zelv::bench {

class ReportTable {
public:
    explicit ReportTable(std::vector<std::string> header) : m_rows{std::move(header)} {}
    void add(std::vector<std::string> row) { m_rows.push_back(std::move(row)); }
    // The first column is left-aligned, the figures right-aligned.
    std::string text() const;

private:
    std::vector<std::vector<std::string>> m_rows;
};

}  // namespace zelv::bench
