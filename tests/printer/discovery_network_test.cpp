#include "src/printer/discovery_network.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/peers/tcp_listeners.hpp"

namespace zelv::printer {
namespace {

// Every scan and probe here stays inside 127.0.0.0/8: on Linux each of its hosts
// is this machine, so listeners can be bound to any of them.
constexpr std::string_view loopback_subnet = "127.0.0";

std::vector<std::string> json_of(const std::vector<NetworkPrinterInfo>& printers) {
    std::vector<std::string> texts;
    for (const auto& printer : printers)
        texts.push_back(to_json(printer).dump());
    return texts;
}

std::string entry(const char* ip, std::uint16_t port) {
    return std::string(R"({"ip":")") + ip + R"(","port":)" + std::to_string(port) + "}";
}

TEST(NetworkScan, ListsExactlyTheHostsThatAcceptInHostOrder) {
    // The first listener picks the port; the others share it on their own hosts.
    peers::CountingListener last("127.0.0.254");
    const std::uint16_t port = last.port();
    peers::CountingListener first("127.0.0.1", port);
    peers::CountingListener middle("127.0.0.17", port);
    peers::CountingListener elsewhere("127.0.0.200");  // On a port of its own.

    EXPECT_EQ(json_of(discover_network_hosts(loopback_subnet, port)),
              (std::vector<std::string>{entry("127.0.0.1", port), entry("127.0.0.17", port),
                                        entry("127.0.0.254", port)}));
    // Each tried once, and only on the port asked for.
    EXPECT_EQ(first.take_connections(), 1);
    EXPECT_EQ(middle.take_connections(), 1);
    EXPECT_EQ(last.take_connections(), 1);
    EXPECT_EQ(elsewhere.take_connections(), 0);
}

TEST(NetworkScan, MalformedSubnetsAnswerNothingWithoutAnyConnection) {
    peers::CountingListener waiting("127.0.0.1");
    const char* malformed[] = {
        "127.0",     // "127.0.1" is no dotted quad, though inet_aton would read it as 127.0.0.1
        "127.0.0.",  // a trailing dot
        " 127.0.0",  // blanks are not trimmed here
        "127.0.0 ",
        "127,0,0",   // nor are commas read as dots
        "127.0.0.1",
        "127.00.0",  // a part with a leading zero
        "127.0.0.0/24",
        "localhost",
        "",
    };
    for (const char* subnet : malformed) {
        EXPECT_TRUE(discover_network_hosts(subnet, waiting.port()).empty()) << '"' << subnet << '"';
        EXPECT_EQ(waiting.take_connections(), 0) << '"' << subnet << '"';
    }
}

TEST(NetworkScan, ProbeOfOneHostNamesTheAddressItTried) {
    peers::CountingListener listener("127.0.0.42");
    const auto found = probe_network_host(loopback_subnet, 42, listener.port(), network_host_timeout);
    ASSERT_TRUE(found);
    EXPECT_EQ(to_json(*found).dump(), entry("127.0.0.42", listener.port()));
    EXPECT_FALSE(probe_network_host(loopback_subnet, 43, listener.port(), network_host_timeout));
    EXPECT_EQ(listener.take_connections(), 1);
}

TEST(NetworkScan, AHungHostCostsItsTimeOutAndIsNotListed) {
    peers::FullBacklogListener hung("127.0.0.5");
    EXPECT_FALSE(probe_network_host(loopback_subnet, 5, hung.port(), network_host_timeout));
}

struct ProbeCase {
    std::string ip;
    bool expected;
};

TEST(TcpProbe, TypedAddressesAreRepairedButNamesAndBareIpv6AreRefusedUntried) {
    peers::CountingListener v4("127.0.0.1");
    const ProbeCase cases[] = {
        {"127.0.0.1", true},
        {" \t127,0,0,1 ", true},  // blanks around it and decimal commas
        {"localhost", false},
        {"127.0.1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(probe_tcp_printer(c.ip, v4.port()), c.expected) << '"' << c.ip << '"';
        EXPECT_EQ(v4.take_connections(), c.expected ? 1 : 0) << '"' << c.ip << '"';
    }
    peers::ClosedPort closed;
    EXPECT_FALSE(probe_tcp_printer("127.0.0.1", closed.port()));
}

TEST(TcpProbe, Ipv6WorksOnlyInSquareBrackets) {
    peers::CountingListener v6("::1");
    EXPECT_TRUE(probe_tcp_printer("[::1]", v6.port()));
    EXPECT_FALSE(probe_tcp_printer("::1", v6.port()));
    EXPECT_EQ(v6.take_connections(), 1);
}

}  // namespace
}  // namespace zelv::printer
