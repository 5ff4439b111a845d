/*
 * Sorts its own copy of the samples and reads median, nearest-rank 99th percentile, minimum and
 * maximum from it.
 */
#include "bench/whole_process/sample_summary.hpp"

#include <algorithm>
#include <cmath>

namespace zelv::bench {

SampleSummary summarize(std::vector<double> samples) {
    if (samples.empty())
        return {};
    std::ranges::sort(samples);
    const std::size_t count = samples.size();
    const double median =
        count % 2 == 1 ? samples[count / 2] : (samples[count / 2 - 1] + samples[count / 2]) / 2;
    // One-based rank ceil(0.99·n): 100 samples give rank 99, index 98; one sample gives index 0.
    const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(count)));
    return {.median = median, .p99 = samples[std::max<std::size_t>(rank, 1) - 1], .min = samples.front(),
            .max = samples.back()};
}

}  // namespace zelv::bench
