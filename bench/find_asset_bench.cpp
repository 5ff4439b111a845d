// find_asset on a script the size of the page's main bundle, against the bare
// Brotli decoder writing the same stream into a buffer allocated once. The gap is
// what the lookup adds: hashing the path, one allocation, the stream checks.

#include <cstdio>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <fmt/format.h>

#include "bench/ratio_reporter.hpp"
#include "framework/assets/asset_table.hpp"
#include "tools/asset_pack/packed_table.hpp"

namespace {

// The only entry packed into the table, and the key both benchmarks use.
constexpr std::string_view script_path = "/assets/index-bench.js";
// The generating loop stops at the first fragment that reaches this size, so the script ends at
// most one fragment past 3,400,000 bytes.
constexpr std::size_t script_size = 3'400'000;

// Minified-looking JavaScript: repeated identifiers and keywords with varied
// numbers and strings, which compresses about as well as a real bundle.
std::vector<std::uint8_t> synthetic_script() {
    static constexpr std::string_view words[] = {
        "function", "return", "const", "let", "this", "props", "state", "useEffect", "useState", "children",
        "className", "onClick", "value", "length", "push", "map", "filter", "Object", "Array", "Promise",
        "invoke", "printer", "statement", "amount", "customer", "window", "document", "createElement"};
    // A fixed seed gives the same script, and so the same compressed stream, on every run, keeping
    // figures comparable across runs.
    std::mt19937 random(7);
    std::string text;
    while (text.size() < script_size) {
        const std::string_view a = words[random() % std::size(words)];
        const std::string_view b = words[random() % std::size(words)];
        // Four fragment shapes chosen at random; in the format texts, doubled braces print as
        // single braces.
        switch (random() % 4) {
        case 0: text += fmt::format("function {}_{}(e,t){{return e.{}+t[{}]}}", a, random() % 4096, b, random() % 64); break;
        case 1: text += fmt::format("const {}{}=\"{}-{:x}\";", a, random() % 512, b, random()); break;
        case 2: text += fmt::format("if({}.{}>{}){{{}.push({})}}", a, b, random() % 1000, a, random() % 100); break;
        default: text += fmt::format("{}({},{{{}:{}}});", a, b, a, random() % 10); break;
        }
    }
    return {text.begin(), text.end()};
}

const asset_pack::PackedTable& bench_table() {
    // Packed once, on the first call, and shared by both benchmarks and main; a packing error
    // prints and aborts, since nothing could be measured without it.
    static const asset_pack::PackedTable table = [] {
        fw::Result<asset_pack::PackedTable> packed = asset_pack::pack_assets({{std::string(script_path), synthetic_script()}});
        if (!packed) {
            std::fprintf(stderr, "%s\n", packed.error().c_str());
            std::abort();
        }
        return std::move(packed).value();
    }();
    return table;
}

void BM_find_asset(benchmark::State& state) {
    const fw::AssetTable& table = bench_table().view();
    for (auto _ : state) {
        // Each iteration does the whole lookup and decode and gets a freshly allocated vector,
        // which DoNotOptimize keeps from being discarded.
        std::optional<std::vector<std::uint8_t>> bytes = fw::find_asset(table, script_path);
        benchmark::DoNotOptimize(bytes);
    }
    // Bytes counted are iterations times the decoded size, e.g. 100 iterations of about 3.4 MB
    // count 340 MB, which Google Benchmark turns into the bytes_per_second counter the ratio
    // reads.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * table.entries[0].decoded_size));
}
BENCHMARK(BM_find_asset)->Unit(benchmark::kMillisecond);

void BM_bare_decode(benchmark::State& state) {
    // entries[0] is the single entry that bench_table packs.
    const fw::AssetEntry& entry = bench_table().view().entries[0];
    // Allocated once outside the timed loop, so this benchmark measures decoding alone.
    std::vector<std::uint8_t> buffer(entry.decoded_size);
    for (auto _ : state) {
        // BrotliDecoderDecompress reads this as the buffer's capacity and writes the decoded size
        // back, so it is reset before every call.
        std::size_t size = buffer.size();
        const BrotliDecoderResult result =
            BrotliDecoderDecompress(entry.brotli.size(), entry.brotli.data(), &size, buffer.data());
        benchmark::DoNotOptimize(result);
        // Keeps the decoder's writes into the buffer from being treated as dead.
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry.decoded_size));
}
BENCHMARK(BM_bare_decode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Called before the benchmarks run, so packing the script never falls inside a timed loop.
    const asset_pack::PackedTable& table = bench_table();
    std::printf("script: %llu bytes, %zu compressed\n",
                static_cast<unsigned long long>(table.view().entries[0].decoded_size), table.view().entries[0].brotli.size());
    // Prints find_asset's throughput over the bare decoder's; 800 MB/s against 1000 MB/s reads
    // 0.800, and below 1 the lookup is slower.
    RatioReporter reporter("find_asset / bare decode throughput", "BM_find_asset", "BM_bare_decode",
                           [](const RatioReporter::Run& run) -> std::optional<double> {
                               // A run without the counter gives no figure and is left out of the
                               // ratio.
                               const auto rate = run.counters.find("bytes_per_second");
                               if (rate == run.counters.end())
                                   return std::nullopt;
                               return rate->second.value;
                           });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
