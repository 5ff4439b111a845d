/*
 * Tests the updater commands check_for_app_update and install_app_update against a loopback HTTPS
 * server. The server's manifest, package, status and way of delivering the body live in Published,
 * which the server's handlers and the test share under its mutex; its condition variable lets the
 * server pace or hold the body until the shell reports progress or the test lets it go. Tests
 * publish a signed tar.gz of a Files map, run the commands through a ShellApp whose context names
 * the server, key and install tree, then compare the tree, the recorded requests, the download
 * events and the scratch folders left beside the tree. SetUp must run before context() or
 * publish(), which use the server and key it makes.
 */
#include "src/updates/update_commands.hpp"

#include <signal.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "framework/base/base64.hpp"
#include "framework/plugins/log.hpp"
#include "framework/plugins/updater/install_tree.hpp"
#include "framework/plugins/updater/updater_settings.hpp"
#include "framework/plugins/updater_plugin.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/https_server.hpp"
#include "tests/peers/loopback.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/unwritable_folder.hpp"
#include "tests/peers/update_signing.hpp"
#include "tests/peers/wait_until.hpp"
#include "tests/shell/shell_app.hpp"

namespace zelv {
namespace {

using nlohmann::json;
using peers::read_tree;
using peers::write_tree;
using Files = std::map<std::string, std::string>;

// Every tree and release here carries this marker file with empty content.
const std::string mark(fw::install_tree_mark);
// Written by SetUp as the tree of the running 0.2.3, the version context() reports.
const Files installed = {{mark, ""},
                         {"bin/zorvanta-online", "0.2.3"},
                         {"bin/zelv-api", "0.2.3"},
                         {"share/zorvanta-online/init-db.sql", "old"}};
// Neither ships bin/zelv-api any more.
const Files release_a = {{mark, ""}, {"bin/zorvanta-online", "0.2.4"}, {"share/zorvanta-online/init-db.sql", "a"}};
// Its init-db.sql differs from release_a's, so the two trees are told apart.
const Files release_b = {{mark, ""}, {"bin/zorvanta-online", "0.3.0"}, {"share/zorvanta-online/init-db.sql", "b"}};

// Held: the package waits until the test lets it go. Huge: 1 GiB without
// Content-Length; HugeSized: with it. Endless: no end (bounded only so that a broken
// client cannot hang).
enum class Body { Sized, Chunked, Paced, Held, Huge, HugeSized, Endless };

// 1 GiB, the real package limit; the endless body stops at four times that.
constexpr std::size_t huge_body = std::size_t{1} << 30;
constexpr std::size_t endless_guard = std::size_t{4} << 30;

// What the loopback update server publishes, and what it saw.
struct Published {
    // Guards every field below, because the server's handlers and the test run at the same time.
    std::mutex mutex;
    std::condition_variable changed;
    // Any status other than 200 is sent with no body.
    int manifest_status = 200;
    std::string manifest;
    std::string package;
    Body body = Body::Sized;
    // Counted by listen(); Body::Paced waits on it before each piece.
    std::size_t progress_events = 0;
    bool package_let_go = false;
    // Manifest requests carry application/json, package downloads application/octet-stream.
    std::vector<std::pair<std::string, std::string>> requests;  // Accept and User-Agent of each request.

    // Waits (bounded, so a broken client cannot hang the server) for the shell's events.
    void wait_for_events(std::size_t count) {
        // A predicate wait that gives up after 30 seconds; the server then sends the piece anyway,
        // and the test's checks fail instead of hanging.
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return progress_events >= count; });
    }
    void wait_until_let_go() {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return package_let_go; });
    }
    void let_go() {
        std::lock_guard lock(mutex);
        package_let_go = true;
        changed.notify_all();
    }
    // Counts package downloads only, told apart from manifest requests by their Accept header.
    std::size_t package_requests() {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [](const auto& request) {
            return request.first == "application/octet-stream";
        }));
    }
};

// Pieces of one zero-filled buffer, so that the server itself holds no growing body.
bool write_zeros(std::size_t offset, std::size_t end, httplib::DataSink& sink) {
    // One shared 64 KiB buffer of zeros; each call writes up to 64 KiB or whatever is left before
    // end, and ends the body once offset reaches it.
    static const std::string zeros(64 * 1024, '\0');
    if (offset >= end) {
        sink.done();
        return true;
    }
    return sink.write(zeros.data(), std::min(zeros.size(), end - offset));
}

void serve(Published& published, httplib::Server& routes) {
    // Called before each handler takes the lock, because note locks the same non-recursive mutex
    // itself.
    auto note = [&published](const httplib::Request& request) {
        std::lock_guard lock(published.mutex);
        published.requests.emplace_back(request.get_header_value("Accept"), request.get_header_value("User-Agent"));
    };
    routes.Get("/latest-online.json", [&published, note](const httplib::Request& request, httplib::Response& response) {
        note(request);
        std::lock_guard lock(published.mutex);
        response.status = published.manifest_status;
        // So the 204 and 500 cases get no body at all.
        if (published.manifest_status == 200)
            response.set_content(published.manifest, "application/json");
    });
    routes.Get("/package", [&published, note](const httplib::Request& request, httplib::Response& response) {
        note(request);
        std::lock_guard lock(published.mutex);
        // Copied under the lock, because the content providers run after the handler returns and
        // must not read Published unguarded.
        const std::string package = published.package;
        switch (published.body) {
        case Body::Sized:
            response.set_content(package, "application/octet-stream");
            break;
        case Body::Chunked:
            // Sent in 1,000-byte chunks with no Content-Length, so the shell does not know the
            // total.
            response.set_chunked_content_provider("application/octet-stream",
                                                  [package](std::size_t offset, httplib::DataSink& sink) {
                                                      if (offset >= package.size()) {
                                                          sink.done();
                                                          return true;
                                                      }
                                                      auto piece = package.substr(offset, 1000);
                                                      return sink.write(piece.data(), piece.size());
                                                  });
            break;
        case Body::Paced:
            // 1,000 + 1,000 + the rest, each piece once the shell has reported the one before.
            response.set_content_provider(
                package.size(), "application/octet-stream",
                [&published, package](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // Offsets 0, 1,000 and 2,000 give pieces 0, 1 and 2; each waits for that many
                    // progress events, and pieces 0 and 1 are 1,000 bytes while piece 2 is the
                    // rest, e.g. 2,000 of a 4,000-byte package.
                    const std::size_t piece = offset / 1000;
                    published.wait_for_events(piece);
                    auto part = package.substr(offset, piece < 2 ? 1000 : std::string::npos);
                    return sink.write(part.data(), part.size());
                });
            break;
        case Body::Held:
            response.set_content_provider(
                package.size(), "application/octet-stream",
                [&published, package](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // The Content-Length is announced at once, but no byte goes out until let_go()
                    // or the 30-second bound.
                    published.wait_until_let_go();
                    return sink.write(package.data() + offset, package.size() - offset);
                });
            break;
        case Body::Huge:
        case Body::Endless: {
            // Both are chunked with no Content-Length; Huge ends at 1 GiB, Endless only at the 4
            // GiB bound.
            const std::size_t end = published.body == Body::Huge ? huge_body : endless_guard;
            response.set_chunked_content_provider(
                "application/octet-stream",
                [end](std::size_t offset, httplib::DataSink& sink) { return write_zeros(offset, end, sink); });
            break;
        }
        case Body::HugeSized:
            // Announces the full 1 GiB as Content-Length, so a client can refuse the size before
            // reading any of it.
            response.set_content_provider(huge_body, "application/octet-stream",
                                          [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              return write_zeros(offset, huge_body, sink);
                                          });
            break;
        }
    });
}

// The scratch folders of updates beside the tree: none once every update has ended.
std::vector<std::string> scratch_folders_beside(const std::filesystem::path& tree) {
    // For a tree named "tree" the prefix is ".tree.update-"; any entry beside the tree that starts
    // with it is listed.
    const std::string prefix = "." + tree.filename().string() + ".update-";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tree.parent_path()))
        if (entry.path().filename().string().starts_with(prefix))
            names.push_back(entry.path().filename().string());
    return names;
}

// What the allocator of an AddressSanitizer build holds besides the program's own
// memory: freed blocks wait in a quarantine of up to 256 MiB before they are reused.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t allocator_slack = std::uint64_t{256} << 20;
#else
// Outside AddressSanitizer builds no slack is allowed on top of the memory bound.
constexpr std::uint64_t allocator_slack = 0;
#endif

// The highest resident set size of this process so far, in bytes.
std::uint64_t peak_memory_bytes() {
    // VmHWM is given in kB; substr(6) drops "VmHWM:", stoull skips the blanks and stops at " kB",
    // and the count is turned into bytes.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stoull(line.substr(6)) * 1024;
    // Records a failure without ending the test, and returns 0.
    ADD_FAILURE() << "no VmHWM in /proc/self/status";
    return 0;
}

// The updater plugin, whose exit handling ends the updates under way, and the log
// plugin towards the page, whose lines the tests listen to.
std::vector<std::unique_ptr<fw::Plugin>> update_plugins() {
    // Tests that need exit handling or log lines pass these; the rest start the shell with its
    // defaults.
    std::vector<std::unique_ptr<fw::Plugin>> plugins;
    plugins.push_back(fw::make_updater_plugin());
    plugins.push_back(fw::make_log_plugin({fw::LogTarget::Webview}));
    return plugins;
}

class UpdateCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The key comes first, since every publish signs with it; a failed ASSERT here ends the
        // test before its body runs.
        auto made = peers::SigningKey::generate();
        ASSERT_TRUE(made) << made.error();
        key.emplace(std::move(made).value());
        // The routes read the fixture's Published, so the server sees whatever the test publishes
        // later.
        auto started = peers::HttpsServer::start([this](httplib::Server& routes) { serve(published, routes); });
        ASSERT_TRUE(started) << started.error();
        server = std::move(started).value();
        // Each test starts from the installed 0.2.3 tree.
        write_tree(tree, installed);
    }

    // The running version is 0.2.3, so 0.2.4 and 0.3.0 count as newer. An empty endpoint means the
    // server's own manifest. caFile lets the client trust the loopback server, and linux_limits is
    // merged last, so it overrides or adds settings such as maxPackageBytes.
    fw::Context context(std::string endpoint = {}, const json& linux_limits = json::object()) const {
        auto context = shell_test::test_context();
        context.package.version = fw::parse_semver("0.2.3").value();
        json linux_settings = {{"caFile", server->ca_file().string()}, {"installTree", tree.string()}};
        linux_settings.update(linux_limits);
        context.plugins = {{"updater",
                            {{"endpoints", {endpoint.empty() ? server->base_url() + "/latest-online.json" : endpoint}},
                             {"pubkey", key->public_key_base64()},
                             {"linux", linux_settings}}}};
        return context;
    }

    // The signer works on a file, so the bytes are written to one first; a failed signature is
    // reported and yields an empty string.
    std::string signature_of(const std::string& bytes, const peers::SigningKey& signer) {
        const auto file = dir / "signed";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        auto signature = signer.sign(file);
        EXPECT_TRUE(signature) << signature.error();
        return signature ? *signature : std::string();
    }

    // Publishes a release: `package` is served, `signed_bytes` are what the signature covers.
    void publish(json manifest, const std::string& package, const std::string& signed_bytes,
                 const peers::SigningKey* signer = nullptr) {
        // signed_bytes may differ from the served package, so that a case can produce a signature
        // that does not match.
        auto signature = signature_of(signed_bytes, signer ? *signer : *key);
        json entry = {{"url", server->base_url() + "/package"},
                      {"signature", fw::encode_base64({reinterpret_cast<const std::uint8_t*>(signature.data()),
                                                       signature.size()})}};
        // Without a top-level url the entry goes under platforms.linux-x86_64; with one, its
        // placeholder url and a signature are overwritten at the top level instead.
        if (!manifest.contains("url"))
            manifest["platforms"] = {{"linux-x86_64", entry}};
        else
            manifest.update(entry);
        // Only manifest and package change; status and body stay as the test last set them.
        std::lock_guard lock(published.mutex);
        published.manifest = manifest.dump();
        published.package = package;
    }

    std::string archive_of(const Files& files) {
        // Each call overwrites the same archive in dir, so the returned bytes must be kept by the
        // caller.
        auto written = peers::write_tree_archive(dir / "release.tar.gz", files);
        EXPECT_TRUE(written) << written.error();
        return peers::file_content(dir / "release.tar.gz");
    }

    // Publishes the release, installs it and expects the tree to be it, with nothing beside.
    void install_release(shell_test::ShellApp& shell, const std::string& version, const Files& files) {
        // The package is signed as served, so a failure points at the install rather than the
        // signature.
        const auto package = archive_of(files);
        publish({{"version", version}}, package, package);
        auto answer = shell.call("install_app_update");
        ASSERT_TRUE(answer.ok) << version << ": " << answer.raw;
        EXPECT_EQ(read_tree(tree), files) << version;
        // No scratch folder is left beside the tree after a successful install.
        EXPECT_EQ(scratch_folders_beside(tree), std::vector<std::string>{}) << version;
    }

    // The events of the download in order, as "progress" payloads and "finished".
    struct Events {
        // Shared by the listeners and the test, who read and append under this lock.
        std::mutex mutex;
        std::vector<json> seen;
    };
    void listen(shell_test::ShellApp& shell, const std::shared_ptr<Events>& events) {
        // Each progress payload is stored and also counted in Published, waking a paced provider;
        // the events lock is taken before the Published lock.
        shell.handle().listen(std::string(download_progress_event), [this, events](const json& payload) {
            std::lock_guard lock(events->mutex);
            events->seen.push_back(payload);
            std::lock_guard count(published.mutex);
            ++published.progress_events;
            published.changed.notify_all();
        });
        shell.handle().listen(std::string(download_finished_event), [events](const json& payload) {
            std::lock_guard lock(events->mutex);
            // Wrapped as {"finished": payload}, so progress and the end can be told apart in one
            // ordered list.
            events->seen.push_back({{"finished", payload}});
        });
    }

    peers::TempDir dir;
    // Declared after dir, whose path it is built from; its parent is dir, where scratch folders
    // appear.
    std::filesystem::path tree = dir / "tree";
    peers::TempDir data_home;
    shell_test::ScopedEnv xdg_data_home{"XDG_DATA_HOME", data_home.path().string()};
    shell_test::ScopedEnv mode{"ZELV_APP_MODE", "online"};
    std::optional<peers::SigningKey> key;
    Published published;
    std::unique_ptr<peers::HttpsServer> server;
};

// The log lines that reach the page.
struct LogLines {
    std::mutex mutex;
    std::vector<std::string> seen;
    bool has(std::string_view part) {
        std::lock_guard lock(mutex);
        return std::any_of(seen.begin(), seen.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }
};

void listen_to_log(shell_test::ShellApp& shell, const std::shared_ptr<LogLines>& lines) {
    // Each log event's "message" field is stored as one line.
    shell.handle().listen("log://log", [lines](const json& payload) {
        std::lock_guard lock(lines->mutex);
        lines->seen.push_back(payload["message"].get<std::string>());
    });
}

// total and percent are json so a case can pass null for an unknown total.
json progress(std::uint64_t downloaded, json total, json percent) {
    return {{"downloaded_bytes", downloaded}, {"total_bytes", total}, {"progress_percent", percent}};
}

// The finished event as the listener records it, with a null payload.
const json finished = {{"finished", nullptr}};

// update is null for an equal, an older and a pre-release of the running version, and for a 204
// whatever version was published. Otherwise notes become body and pub_date becomes date, with a
// fraction of ".500" written as ".5" and an offset of "+00:00" as "Z". The top-level url form is
// described like the platforms form.
TEST_F(UpdateCommands, CheckDescribesANewerReleaseAsTheManifestGivesIt) {
    struct Case {
        const char* name;
        int status;
        json manifest;
        json answer;
    };
    const Case cases[] = {
        {"not newer", 200, {{"version", "0.2.3"}}, {{"configured", true}, {"update", nullptr}}},
        {"older", 200, {{"version", "0.2.2"}}, {{"configured", true}, {"update", nullptr}}},
        {"pre-release of the running version", 200, {{"version", "0.2.3-rc.1"}}, {{"configured", true}, {"update", nullptr}}},
        {"no content", 204, {{"version", "9.9.9"}}, {{"configured", true}, {"update", nullptr}}},
        {"no notes and no date", 200, {{"version", "0.2.4"}},
         {{"configured", true}, {"update", {{"version", "0.2.4"}, {"body", nullptr}, {"date", nullptr}}}}},
        {"fraction and offset", 200,
         {{"version", "0.3.0"}, {"notes", "Yeni sürüm"}, {"pub_date", "2025-01-02T03:04:05.500+03:00"}},
         {{"configured", true},
          {"update", {{"version", "0.3.0"}, {"body", "Yeni sürüm"}, {"date", "2025-01-02T03:04:05.5+03:00"}}}}},
        {"UTC", 200, {{"version", "1.0.0"}, {"pub_date", "2025-01-02T03:04:05+00:00"}},
         {{"configured", true}, {"update", {{"version", "1.0.0"}, {"body", nullptr}, {"date", "2025-01-02T03:04:05Z"}}}}},
        {"top-level url and signature", 200, {{"version", "0.2.4"}, {"url", "set by publish"}},
         {{"configured", true}, {"update", {{"version", "0.2.4"}, {"body", nullptr}, {"date", nullptr}}}}},
    };
    // One shell serves all cases; each publish replaces the manifest before the next check.
    shell_test::ShellApp shell({}, context());
    shell.start();
    for (const auto& c : cases) {
        publish(c.manifest, "p", "p");
        // Set after publish, which leaves the status alone.
        published.manifest_status = c.status;
        auto answer = shell.call("check_for_app_update");
        EXPECT_TRUE(answer.ok) << c.name << ": " << answer.raw;
        EXPECT_EQ(answer.value, c.answer) << c.name;
    }
    // Records keep their declaration order.
    EXPECT_NE(shell.call("check_for_app_update").raw.find(
                  R"({"configured":true,"update":{"version":"0.2.4","body":null,"date":null}})"),
              std::string::npos);
    std::lock_guard lock(published.mutex);
    ASSERT_FALSE(published.requests.empty());
    // The last request is a manifest request, sent with the updater's user agent.
    EXPECT_EQ(published.requests.back(), std::make_pair(std::string("application/json"), std::string(fw::updater_user_agent)));
}

TEST_F(UpdateCommands, NothingNewerMeansNoInstallAndNoEvent) {
    // The published version equals the running one, so install finds nothing newer.
    publish({{"version", "0.2.3"}}, "p", "p");
    shell_test::ShellApp shell({}, context());
    auto events = std::make_shared<Events>();
    listen(shell, events);
    shell.start();
    auto answer = shell.call("install_app_update");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "No update available");
    // Not even a finished event: nothing was downloaded.
    EXPECT_TRUE(events->seen.empty());
    EXPECT_EQ(read_tree(tree), installed);
}

TEST_F(UpdateCommands, AnUnreachableOrBrokenServerFailsTheCheck) {
    struct Case {
        const char* name;
        std::string endpoint;
        int status;
        std::string error_start;
    };
    // A port that was free a moment ago: nothing listens there.
    auto port = peers::free_loopback_port();
    ASSERT_TRUE(port) << port.error();
    const auto closed = "https://127.0.0.1:" + std::to_string(*port) + "/latest-online.json";
    const Case cases[] = {
        {"unreachable", closed, 200, "update check failed: the request to " + closed + " failed: "},
        {"server error", "", 500, "update check failed: the update server answered with status 500"},
    };
    for (const auto& c : cases) {
        published.manifest_status = c.status;
        shell_test::ShellApp shell({}, context(c.endpoint));
        shell.start();
        // Install runs its own check first, so it fails with the same opening as the check.
        for (const char* command : {"check_for_app_update", "install_app_update"}) {
            auto answer = shell.call(command);
            EXPECT_FALSE(answer.ok) << c.name;
            EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.error_start)) << c.name << ": " << answer.raw;
        }
    }
    // A context with no updater settings at all fails the check before any request.
    auto unconfigured = shell_test::test_context();
    shell_test::ShellApp shell({}, unconfigured);
    shell.start();
    auto answer = shell.call("check_for_app_update");
    EXPECT_EQ(answer.value, "updater not configured: the updater has no settings: the plugin settings lack an "
                            "`updater` object");
}

// The check finds 0.2.4, but 0.3.0 is published before the install, which runs a fresh check and
// installs 0.3.0. The tree becomes release_b exactly, so bin/zelv-api is gone. The last two events
// are full progress and finished, and the last request is the package download.
TEST_F(UpdateCommands, InstallReplacesTheTreeWithTheReleaseThatTheFreshCheckFinds) {
    // Release B no longer ships bin/zelv-api: the installed one goes with the old tree.
    const auto package_a = archive_of(release_a);
    publish({{"version", "0.2.4"}}, package_a, package_a);
    shell_test::ShellApp shell({}, context());
    auto events = std::make_shared<Events>();
    listen(shell, events);
    shell.start();
    EXPECT_EQ(shell.call("check_for_app_update").value["update"]["version"], "0.2.4");

    const auto package_b = archive_of(release_b);
    publish({{"version", "0.3.0"}}, package_b, package_b);
    auto answer = shell.call("install_app_update");
    ASSERT_TRUE(answer.ok) << answer.raw;
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_EQ(read_tree(tree), release_b);
    std::lock_guard lock(events->mutex);
    ASSERT_GE(events->seen.size(), 2u);
    EXPECT_EQ(events->seen.back(), finished);
    EXPECT_EQ(events->seen[events->seen.size() - 2],
              progress(package_b.size(), package_b.size(), 100.0));
    std::lock_guard requests(published.mutex);
    EXPECT_EQ(published.requests.back(),
              std::make_pair(std::string("application/octet-stream"), std::string(fw::updater_user_agent)));
}

// The package is signed as served, so verification passes and only unpacking fails; the events
// seen still reflect how the body arrived, and the tree stays as installed.
TEST_F(UpdateCommands, ReportsEachChunkAsItArrives) {
    // Random bytes do not unpack: verification passes, the install fails, the tree stays.
    std::string package(4000, '\0');
    // Fills the package with varied bytes that are not an archive.
    for (std::size_t i = 0; i < package.size(); ++i)
        package[i] = static_cast<char>((i * 7919 + i / 13) & 0xff);
    struct Case {
        const char* name;
        Body body;
        std::string package;
        std::vector<json> events;
    };
    // Paced gives progress at 1,000, 2,000 and 4,000 of 4,000; a chunked body of 1,000 bytes gives
    // one event with null total and percent; an empty sized body gives only finished.
    const Case cases[] = {
        {"paced pieces of 1,000, 1,000 and 2,000 bytes", Body::Paced, package,
         {progress(1000, 4000, 25.0), progress(2000, 4000, 50.0), progress(4000, 4000, 100.0), finished}},
        {"no Content-Length", Body::Chunked, package.substr(0, 1000), {progress(1000, nullptr, nullptr), finished}},
        {"Content-Length 0: an empty body has no chunk", Body::Sized, "", {finished}},
    };
    for (const auto& c : cases) {
        publish({{"version", "0.2.4"}}, c.package, c.package);
        {
            // Body and counter are reset per case under the lock, so a paced provider counts only
            // this case's events.
            std::lock_guard lock(published.mutex);
            published.body = c.body;
            published.progress_events = 0;
        }
        shell_test::ShellApp shell({}, context());
        auto events = std::make_shared<Events>();
        listen(shell, events);
        shell.start();
        auto answer = shell.call("install_app_update");
        EXPECT_FALSE(answer.ok) << c.name;
        EXPECT_TRUE(answer.value.get<std::string>().starts_with("update install failed: the package could not be "
                                                                "unpacked"))
            << c.name << ": " << answer.raw;
        std::lock_guard lock(events->mutex);
        EXPECT_EQ(events->seen, c.events) << c.name;
        EXPECT_EQ(read_tree(tree), installed) << c.name;
    }
}

// A signature over other bytes, a package cut to half its length and a signature by another key
// are all refused. The events end with finished, because the whole body is read before
// verification, and the tree is unchanged.
TEST_F(UpdateCommands, APackageThatFailsVerificationIsNotInstalled) {
    const auto package = archive_of({{mark, ""}, {"bin/zorvanta-online", "evil"}});
    auto other = peers::SigningKey::generate();
    ASSERT_TRUE(other) << other.error();
    struct Case {
        const char* name;
        std::string served;
        std::string signed_bytes;
        const peers::SigningKey* signer;
        std::string error_start;
    };
    const Case cases[] = {
        {"bad signature", package, package + "x", nullptr, "update install failed: the signature does not match the package"},
        {"truncated package", package.substr(0, package.size() / 2), package, nullptr,
         "update install failed: the signature does not match the package"},
        {"wrong key", package, package, &*other, "update install failed: the signature was made with the key "},
    };
    for (const auto& c : cases) {
        publish({{"version", "0.2.4"}}, c.served, c.signed_bytes, c.signer);
        shell_test::ShellApp shell({}, context());
        auto events = std::make_shared<Events>();
        listen(shell, events);
        shell.start();
        auto answer = shell.call("install_app_update");
        EXPECT_FALSE(answer.ok) << c.name;
        EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.error_start)) << c.name << ": " << answer.raw;
        std::lock_guard lock(events->mutex);
        ASSERT_FALSE(events->seen.empty()) << c.name;
        EXPECT_EQ(events->seen.back(), finished) << c.name;  // Verification comes after the whole body.
        EXPECT_EQ(read_tree(tree), installed) << c.name;
    }
}

// The release is still described, but nothing is downloaded for a tree that the
// install would refuse.
TEST_F(UpdateCommands, ATreeTheUserCannotReplaceIsRefusedBeforeTheDownload) {
    const auto package = archive_of({{mark, ""}, {"bin/zorvanta-online", "0.2.4"}});
    publish({{"version", "0.2.4"}}, package, package);
    shell_test::ShellApp shell({}, context());
    auto events = std::make_shared<Events>();
    listen(shell, events);
    shell.start();
    // Made unwritable after the shell starts, and it stays so until the test ends.
    peers::UnwritableFolder unwritable(tree);
    EXPECT_EQ(shell.call("check_for_app_update").value["update"]["version"], "0.2.4");
    auto answer = shell.call("install_app_update");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "update install failed: the installed program at " + tree.string() +
                                " cannot be replaced by this user; an installation made by the system's package "
                                "manager is updated by it");
    std::lock_guard lock(published.mutex);
    // The install made its own check, which is the second manifest request.
    EXPECT_EQ(published.requests.size(), 2u);  // The two checks' manifests.
    for (const auto& [accept, user_agent] : published.requests)
        EXPECT_EQ(accept, "application/json");
    std::lock_guard seen(events->mutex);
    EXPECT_TRUE(events->seen.empty());
}

// Error texts name the tree by its canonical path, so the expected text is built the same way.
std::string canonical_text(const std::filesystem::path& path) { return std::filesystem::canonical(path).string(); }

TEST_F(UpdateCommands, AQuitDuringTheUnpackStopsTarAndLeavesNothingBesideTheTree) {
    const auto package = archive_of(release_a);
    publish({{"version", "0.2.4"}}, package, package);
    peers::TempDir stand_in;
    const auto pid_file = stand_in / "tar.pid";
    // A tar in stand_in that records its process id in pid_file and runs slowly; putting stand_in
    // first on PATH makes the updater run it.
    peers::write_slow_tar(stand_in.path(), pid_file);
    pid_t tar = 0;
    {
        shell_test::ScopedEnv path{"PATH", stand_in.path().string() + ":" + std::getenv("PATH")};
        shell_test::ShellApp shell({}, context(), update_plugins());
        shell.start();
        // Sent, not called, because the answer is not expected before the quit.
        shell.send("install_app_update");
        // A non-empty pid file means the slow tar is running and its id can be read.
        ASSERT_TRUE(peers::wait_until(std::chrono::seconds(30), [&] {
            return std::filesystem::exists(pid_file) && std::filesystem::file_size(pid_file) > 0;
        }));
        std::ifstream(pid_file) >> tar;
        ASSERT_GT(tar, 0);
        // exit(0) runs the updater plugin's exit handling, and join() waits for the shell to
        // finish.
        shell.handle().exit(0);
        shell.join();
        // Gone, not a zombie either: the exit waited for it.
        EXPECT_NE(::kill(tar, 0), 0) << "tar " << tar << " runs on after the quit";
        EXPECT_EQ(errno, ESRCH);
        EXPECT_EQ(read_tree(tree), installed);
        EXPECT_EQ(scratch_folders_beside(tree), std::vector<std::string>{});
    }
    // PATH is restored here, so the real tar runs and the same release installs cleanly.
    shell_test::ShellApp shell({}, context(), update_plugins());
    shell.start();
    install_release(shell, "0.2.4", release_a);
}

// A scratch folder with the prefix and a six-character suffix is removed by the next install even
// though a folder in it is read-only. Names with other suffixes, another tree's prefix, no leading
// dot, or a plain file with a matching name are all kept.
TEST_F(UpdateCommands, WhatAnEndedUpdateLeftBesideTheTreeIsRemovedByTheNext) {
    const auto package = archive_of(release_a);
    publish({{"version", "0.2.4"}}, package, package);
    const auto parent = tree.parent_path();
    // As a killed update leaves it: the package and half a tree.
    const auto left = parent / ".tree.update-Ab3xY9";
    write_tree(left, {{"package.tar.gz", "half"}, {"tree/bin/zorvanta-online", "half"}});
    // Read and execute only, so the files inside cannot be removed without first changing this
    // folder.
    std::filesystem::permissions(left / "tree" / "bin",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Not an update's scratch folder: other names, and a file.
    const std::vector<std::string> others = {".tree.update-keep", ".tree.update-Ab3xY9z", ".other.update-Ab3xY9",
                                             "tree.update-Ab3xY9"};
    for (const auto& name : others)
        write_tree(parent / name, {{"x", "someone else's"}});
    std::ofstream(parent / ".tree.update-File01") << "a file";

    shell_test::ShellApp shell({}, context(), update_plugins());
    shell.start();
    auto answer = shell.call("install_app_update");
    ASSERT_TRUE(answer.ok) << answer.raw;
    EXPECT_EQ(read_tree(tree), release_a);
    EXPECT_FALSE(std::filesystem::exists(left));
    for (const auto& name : others)
        EXPECT_EQ(read_tree(parent / name), (Files{{"x", "someone else's"}})) << name;
    EXPECT_EQ(peers::file_content(parent / ".tree.update-File01"), "a file");
}

// A folder in the old tree cannot be emptied, so after the move the old tree stays in a scratch
// folder. The install still succeeds and logs what was left and that the next update removes it;
// once the folder is writable again, the next install removes it.
TEST_F(UpdateCommands, AnOldTreeThatCannotBeRemovedIsLoggedAndRemovedByTheNextUpdate) {
    const auto locked = std::filesystem::path("share/zorvanta-online/locked");
    // Adds a file under the locked folder, so the old tree has something that cannot be removed.
    write_tree(tree, {{(locked / "kept").string(), "old"}});
    auto unwritable = std::make_unique<peers::UnwritableFolder>(tree / locked);
    const auto package_a = archive_of(release_a);
    publish({{"version", "0.2.4"}}, package_a, package_a);
    shell_test::ShellApp shell({}, context(), update_plugins());
    auto log = std::make_shared<LogLines>();
    listen_to_log(shell, log);
    shell.start();
    auto answer = shell.call("install_app_update");
    ASSERT_TRUE(answer.ok) << answer.raw;
    EXPECT_EQ(read_tree(tree), release_a);
    const auto left = scratch_folders_beside(tree);
    ASSERT_EQ(left.size(), 1u);
    const auto moved = tree.parent_path() / left[0] / "tree" / locked;
    // The guard now restores permissions at the folder's new place inside the scratch folder.
    unwritable->moved_to(moved);
    // Log lines arrive as events, possibly after the answer, so they are waited for.
    EXPECT_TRUE(peers::wait_until(std::chrono::seconds(10), [&] {
        return log->has("was left beside the install tree: cannot remove " + (moved / "kept").string() + ": ");
    })) << "the log does not say what was left";
    EXPECT_TRUE(log->has("; the next update removes it"));
    // Permissions come back here, letting the next install remove what was left.
    unwritable.reset();
    install_release(shell, "0.3.0", release_b);
}

// After 0.2.4 is installed the running program is still 0.2.3, so the check offers 0.2.4 again,
// but the install refuses it before downloading. The package was requested only once, and a newer
// release still replaces the tree.
TEST_F(UpdateCommands, ASecondInstallBeforeTheRestartSaysThatTheReleaseIsInstalled) {
    shell_test::ShellApp shell({}, context(), update_plugins());
    shell.start();
    install_release(shell, "0.2.4", release_a);
    // The running program is still 0.2.3, so the check offers 0.2.4 on.
    EXPECT_EQ(shell.call("check_for_app_update").value["update"]["version"], "0.2.4");
    auto answer = shell.call("install_app_update");
    EXPECT_EQ(answer, shell_test::Answer({false, "update install failed: version 0.2.4 is already installed in " +
                                                     canonical_text(tree) + "; it runs once the program restarts"}));
    EXPECT_EQ(read_tree(tree), release_a);
    EXPECT_EQ(published.package_requests(), 1u);
    // A newer release replaces the tree again.
    install_release(shell, "0.3.0", release_b);
}

// The held body keeps one download waiting, so the second install overlaps it and is refused.
// Releasing the body lets the other finish. Only one package request is made and no scratch folder
// is left.
TEST_F(UpdateCommands, OfTwoInstallsAtOnceOneDownloadsAndReplacesAndTheOtherIsRefused) {
    const auto package = archive_of(release_a);
    publish({{"version", "0.2.4"}}, package, package);
    published.body = Body::Held;
    shell_test::ShellApp shell({}, context(), update_plugins());
    shell.start();
    const int first = shell.send("install_app_update");
    const int second = shell.send("install_app_update");
    // The refusal comes while the other download waits for its package.
    auto messages = shell.backend().wait_for_delivered("main", 1, std::chrono::seconds(30));
    ASSERT_EQ(messages.size(), 1u);
    auto refusal = json::parse(messages[0]);
    EXPECT_EQ(refusal["ok"], false);
    EXPECT_EQ(refusal["value"],
              "update install failed: another update of " + canonical_text(tree) + " is already under way");
    published.let_go();
    // Either send may be the one refused, so its id decides which answer to wait for.
    const int other = refusal["id"] == first ? second : first;
    auto answer = shell.wait_for_answer(other);
    EXPECT_TRUE(answer.ok) << answer.raw;
    EXPECT_EQ(read_tree(tree), release_a);
    EXPECT_EQ(published.package_requests(), 1u);
    EXPECT_EQ(scratch_folders_beside(tree), std::vector<std::string>{});
}

// Each oversized body, sized or not, ends the install with the same limit error. Peak memory grows
// less than 32 MiB plus the allocator's slack, so the body is not held whole. The tree is
// unchanged and no scratch folder is left. A manifest past its own limit fails the check the same
// way.
TEST_F(UpdateCommands, ABodyPastItsLimitEndsTheDownloadWithItsTextAndLeavesNothing) {
    struct Case {
        const char* name;
        Body body;
    };
    const Case cases[] = {{"1 GiB without Content-Length", Body::Huge},
                          {"1 GiB with Content-Length", Body::HugeSized},
                          {"endless", Body::Endless}};
    // A lower limit than the real one, so that the test streams 8 MiB, not 1 GiB.
    const json limits = {{"maxPackageBytes", 8 << 20}, {"maxManifestBytes", 1024}};
    for (const auto& c : cases) {
        publish({{"version", "0.2.4"}}, "p", "p");
        published.body = c.body;
        shell_test::ShellApp shell({}, context({}, limits), update_plugins());
        shell.start();
        // VmHWM only rises, so the peak is read right before the call, and the call counts only
        // where it pushes past it.
        const auto usual = peak_memory_bytes();
        auto answer = shell.call("install_app_update");
        EXPECT_EQ(answer, shell_test::Answer({false, "update install failed: the request to " + server->base_url() +
                                                         "/package failed: the package is larger than 8 MiB, the "
                                                         "most the updater takes"}))
            << c.name;
        EXPECT_LT(peak_memory_bytes() - usual, (std::uint64_t{32} << 20) + allocator_slack) << c.name;
        EXPECT_EQ(read_tree(tree), installed) << c.name;
        EXPECT_EQ(scratch_folders_beside(tree), std::vector<std::string>{}) << c.name;
    }
    // 2,000 bytes of notes alone are past the 1,024-byte manifest limit.
    publish({{"version", "0.2.4"}, {"notes", std::string(2000, 'n')}}, "p", "p");
    shell_test::ShellApp shell({}, context({}, limits));
    shell.start();
    EXPECT_EQ(shell.call("check_for_app_update"),
              shell_test::Answer({false, "update check failed: the request to " + server->base_url() +
                                             "/latest-online.json failed: the manifest is larger than 1024 bytes, "
                                             "the most the updater takes"}));
}

// The real limits are the ones the README states.
TEST(UpdateLimits, AreTheREADMEs) {
    // 16 MiB and 1 GiB.
    EXPECT_EQ(fw::default_max_manifest_bytes, std::uint64_t{16} << 20);
    EXPECT_EQ(fw::default_max_package_bytes, std::uint64_t{1} << 30);
    // Its lines are wrapped: blanks and line breaks count as one blank.
    std::string readme;
    // Leading whitespace is dropped and each run of blanks and line breaks becomes one blank, so a
    // sentence wrapped as "at\n  most" reads "at most".
    for (char c : peers::file_content(std::filesystem::path(ZELV_SOURCE_DIR) / "README.md"))
        if (!std::isspace(static_cast<unsigned char>(c)) || (!readme.empty() && readme.back() != ' '))
            readme += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    EXPECT_NE(readme.find("a manifest of at most 16 MiB and a package of at most 1 GiB"), std::string::npos);
}

// The percent is downloaded / total × 100 as a double, e.g. 1 of 3 gives 33.33333333333333. A
// total of 0 or none gives a null percent, and more bytes than the total gives a percent past 100.
TEST(UpdateDownloadProgress, CountsAndPercentagesAsWritten) {
    EXPECT_EQ(update_download_progress(2000, 4000).dump(),
              R"({"downloaded_bytes":2000,"total_bytes":4000,"progress_percent":50.0})");
    EXPECT_EQ(update_download_progress(1, 3).dump(),
              R"({"downloaded_bytes":1,"total_bytes":3,"progress_percent":33.33333333333333})");
    EXPECT_EQ(update_download_progress(5, 0).dump(), R"({"downloaded_bytes":5,"total_bytes":0,"progress_percent":null})");
    EXPECT_EQ(update_download_progress(5, std::nullopt).dump(),
              R"({"downloaded_bytes":5,"total_bytes":null,"progress_percent":null})");
    EXPECT_EQ(update_download_progress(6000, 4000).dump(),
              R"({"downloaded_bytes":6000,"total_bytes":4000,"progress_percent":150.0})");
}

}  // namespace
}  // namespace zelv
