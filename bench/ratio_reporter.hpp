#pragma once
// Google Benchmark's usual table, then one benchmark's figure as a multiple of
// another's: for a run, its median when repeated, which a moment of load elsewhere
// on the machine moves less than the mean.

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    using Figure = std::function<std::optional<double>(const Run&)>;

    RatioReporter(std::string label, std::string numerator, std::string denominator, Figure figure)
        : m_label(std::move(label)),
          m_numerator(std::move(numerator)),
          m_denominator(std::move(denominator)),
          m_figure(std::move(figure)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.aggregate_name.empty() || run.aggregate_name == "median")
                if (const auto value = m_figure(run))
                    m_values[run.run_name.function_name] = *value;
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (m_values.contains(m_numerator) && m_values.contains(m_denominator))
            std::printf("%s: %.3f\n", m_label.c_str(), m_values[m_numerator] / m_values[m_denominator]);
    }

private:
    std::string m_label;
    std::string m_numerator;
    std::string m_denominator;
    Figure m_figure;
    std::map<std::string, double> m_values;
};
