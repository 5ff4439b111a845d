#pragma once
// The figures a report gives of a set of measurements.

#include <vector>

namespace zelv::bench {

struct SampleSummary {
    double median = 0;
    double p99 = 0;
    double min = 0;
    double max = 0;
};

// Nearest-rank percentiles (the median of an even count is the mean of the middle two).
// An empty set gives zeros.
SampleSummary summarize(std::vector<double> samples);

}  // namespace zelv::bench
