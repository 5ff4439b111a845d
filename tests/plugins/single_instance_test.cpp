#include "framework/plugins/single_instance.hpp"

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/peers/child_process.hpp"

#include "tests/peers/temp_dir.hpp"


namespace fw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A generous bound on how long a peer may take to do what the test waits for; only a
// broken peer ever reaches it.
constexpr auto patience = std::chrono::seconds(20);

// One started peer process; stopped if the test leaves it running.
class Peer {
public:
    Peer(const std::vector<std::string>& args, const fs::path& cwd) {
        std::vector<std::string> argv{ZELV_SINGLE_INSTANCE_PEER};
        argv.insert(argv.end(), args.begin(), args.end());
        auto started = zelv::peers::ChildProcess::start({.argv = argv, .working_directory = cwd.string()});
        EXPECT_TRUE(started) << started.error();
        if (started)
            m_process.emplace(std::move(*started));
    }

    pid_t pid() const { return m_process ? m_process->pid() : -1; }

    // The exit code, or none when the process did not end normally within the patience.
    std::optional<int> wait_for_exit() { return m_process ? m_process->wait_for_exit(patience) : std::nullopt; }

private:
    std::optional<zelv::peers::ChildProcess> m_process;
};

std::vector<json> read_records(const fs::path& file) {
    std::vector<json> records;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        records.push_back(json::parse(line, nullptr, false));
    return records;
}

// Waits until the record file holds `count` lines and gives them all.
std::vector<json> wait_for_records(const fs::path& file, std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    auto records = read_records(file);
    while (records.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        records = read_records(file);
    }
    return records;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    SingleInstanceTest()
        : m_identifier("test.zelv." + std::to_string(::getpid()) + "." +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        fs::create_directories(m_dir.path() / "elsewhere");
    }

    std::vector<std::string> peer_args(const std::string& record, std::vector<std::string> extra = {}) const {
        std::vector<std::string> args{m_identifier, (m_dir.path() / record).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // A second start with these extra arguments, from the folder "elsewhere"; it must
    // end with code 0 and never become ready.
    void second_start(const std::string& record, std::vector<std::string> extra) {
        Peer second(peer_args(record, std::move(extra)), m_dir.path() / "elsewhere");
        EXPECT_EQ(second.wait_for_exit(), 0);
        EXPECT_TRUE(read_records(m_dir.path() / record).empty()) << "the second start ran as an application";
    }

    zelv::peers::TempDir m_dir;
    std::string m_identifier;
};

TEST_F(SingleInstanceTest, SecondStartHandsOverItsArgumentsAndWorkingDirectoryAndEndsWithCodeZero) {
    Peer first(peer_args("first"), m_dir.path());
    ASSERT_EQ(wait_for_records(m_dir.path() / "first", 1).size(), 1u);

    second_start("second", {"zorvanta://reset-password?token=a b", "--flag"});

    auto records = wait_for_records(m_dir.path() / "first", 2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["ready"], first.pid());
    json expected_args = {ZELV_SINGLE_INSTANCE_PEER, m_identifier, (m_dir.path() / "second").string(),
                          "zorvanta://reset-password?token=a b", "--flag"};
    EXPECT_EQ(records[1]["args"], expected_args);
    EXPECT_EQ(records[1]["cwd"], (m_dir.path() / "elsewhere").string());

    second_start("third", {"exit-now"});
    EXPECT_EQ(first.wait_for_exit(), 0);
}

TEST_F(SingleInstanceTest, RestartedInstanceKeepsTheEndpointAndIsNotTakenForASecondStart) {
    Peer first(peer_args("first"), m_dir.path());
    ASSERT_EQ(wait_for_records(m_dir.path() / "first", 1).size(), 1u);

    second_start("second", {"restart-now"});
    // The new image of the same process becomes ready on its own, instead of handing
    // itself over to the endpoint of the image it replaced.
    auto records = wait_for_records(m_dir.path() / "first", 3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2]["ready"], first.pid());

    second_start("third", {"after-restart"});
    records = wait_for_records(m_dir.path() / "first", 4);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[3]["args"].back(), "after-restart");

    second_start("fourth", {"exit-now"});
    EXPECT_EQ(first.wait_for_exit(), 0);
}

// A stand-in for another local user: the endpoint's name is public, so the running
// instance must ignore a hand-over from anyone but its own user.
TEST_F(SingleInstanceTest, HandOverFromAnotherUserIsIgnored) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    Peer first(peer_args("first"), m_dir.path());
    ASSERT_EQ(wait_for_records(m_dir.path() / "first", 1).size(), 1u);

    auto name = single_instance_endpoint_name(m_identifier, ::getuid());
    ASSERT_TRUE(name) << name.error();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name->data(), name->size());
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name->size());
    // One argument "x" and the working directory "/", as a second start would frame them.
    const char frame[] = {0, 0, 0, 10, 0, 0, 0, 1, 'x', 0, 0, 0, 1, '/'};

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
            ::_exit(4);
        // The instance may already have dropped the connection: no SIGPIPE then.
        (void)::send(fd, frame, sizeof frame, MSG_NOSIGNAL);
        char answer = 0;
        // The instance drops the connection without an acknowledgement (an end of file,
        // or a reset since the frame stays unread).
        ::_exit(::read(fd, &answer, 1) <= 0 ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    second_start("second", {"exit-now"});
    EXPECT_EQ(first.wait_for_exit(), 0);
    auto records = read_records(m_dir.path() / "first");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["args"].back(), "exit-now");
}

TEST(SingleInstanceEndpoint, NameCarriesIdentifierAndUserAndFitsTheAbstractNamespace) {
    auto name = single_instance_endpoint_name("com.example.app", 1000);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "com.example.app/single-instance/1000");
    EXPECT_FALSE(single_instance_endpoint_name("", 1000));
    EXPECT_FALSE(single_instance_endpoint_name(std::string(100, 'a'), 1000));
}

}  // namespace
}  // namespace fw
