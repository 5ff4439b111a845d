// discover_network_printers' scan of 127.0.0 where no host listens, against 254
// plain sequential connects to the same addresses in the same run. On loopback each
// connect is refused at once, so the gap is what the scan adds: building and
// parsing the address texts and the time-out's non-blocking connect and poll.
// Run it in a network namespace of its own: it connects to every host of 127.0.0.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.hpp"
#include "src/printer/discovery_network.hpp"

namespace {

// A loopback port that nothing listens on: bound on 127.0.0.1 so that no one takes
// it, never listened on.
std::uint16_t unused_port() {
    static const std::uint16_t port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
            std::perror("bind");
            std::exit(1);
        }
        return ntohs(address.sin_port);  // The socket stays open for the run.
    }();
    return port;
}

void BM_discover_network_printers(benchmark::State& state) {
    const std::uint16_t port = unused_port();
    for (auto _ : state) {
        auto found = zelv::printer::discover_network_hosts("127.0.0", port);
        if (!found.empty())
            state.SkipWithError("a host of 127.0.0 accepted");
        benchmark::DoNotOptimize(found);
    }
}
// Each run takes about 3 ms: repeated, in a shuffled order of the two benchmarks, so
// that a change of the machine's load touches both alike.
constexpr int repetitions = 20;

BENCHMARK(BM_discover_network_printers)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly();

void BM_plain_sequential_connects(benchmark::State& state) {
    const std::uint16_t port = unused_port();
    for (auto _ : state) {
        for (std::uint32_t host = 1; host <= 254; ++host) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl((127u << 24) | host);
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            benchmark::DoNotOptimize(result);
            ::close(fd);
        }
    }
}
BENCHMARK(BM_plain_sequential_connects)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    // Shuffled unless the command line says otherwise: a later flag wins.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter("discover_network_printers / plain connects, time", "BM_discover_network_printers",
                           "BM_plain_sequential_connects",
                           [](const RatioReporter::Run& run) -> std::optional<double> { return run.GetAdjustedRealTime(); });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
