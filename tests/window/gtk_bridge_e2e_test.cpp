// End-to-end tests of the GTK backend and the page bridge: a real window under Xvfb,
// driven through WebKitWebDriver as a user's page would be.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "tests/peers/page_session.hpp"
#include "tests/peers/static_http_server.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/wait_until.hpp"
#include "tests/window/harness_pages.hpp"

namespace {

using Json = nlohmann::json;
using namespace zelv::peers;

constexpr std::string_view local_index = "harness://localhost/index.html";

class GtkBridge : public testing::Test {
protected:
    void start(std::vector<std::string> extra_args = {}) {
        extra_args.insert(extra_args.end(), {"--record", record_file().string()});
        auto page = PageSession::start(ZELV_GTK_HARNESS, m_dir.path(), std::move(extra_args));
        ASSERT_TRUE(page) << page.error();
        m_page = std::move(*page);
    }

    void wait_for_page() {
        auto ready = m_page->wait_for_page();
        ASSERT_TRUE(ready) << ready.error();
    }

    Json invoke(std::string_view cmd, const Json& args = Json::object()) {
        auto answer = m_page->invoke(cmd, args);
        EXPECT_TRUE(answer) << answer.error();
        return answer ? *answer : Json();
    }

    WebDriverSession& driver() { return m_page->driver(); }

    std::filesystem::path record_file() const { return m_dir.path() / "messages.jsonl"; }

    // Every line of a kind that the harness recorded, in order.
    std::vector<Json> recorded(std::string_view kind) const {
        std::vector<Json> out;
        std::ifstream in(record_file());
        for (std::string line; std::getline(in, line);) {
            Json entry = Json::parse(line, nullptr, false);
            if (entry.is_discarded() || entry.value("kind", "") != kind) {
                continue;
            }
            if (kind == "message") {
                entry["message"] = Json::parse(entry["message"].get<std::string>(), nullptr, false);
            }
            out.push_back(std::move(entry));
        }
        return out;
    }

    // Every message the harness received, in order. Only call it after a round trip,
    // which proves that the messages sent before it have been recorded.
    std::vector<Json> recorded() const { return recorded("message"); }

    // Waits, with a time-out, until the harness has recorded a line of the kind.
    bool wait_for_record(std::string_view kind) const {
        return wait_until(std::chrono::seconds(20), [&] { return !recorded(kind).empty(); });
    }

    std::vector<Json> recorded_with_cmd(std::string_view cmd) const {
        std::vector<Json> out;
        for (const auto& entry : recorded()) {
            if (entry["message"].is_object() && entry["message"].value("cmd", "") == cmd) {
                out.push_back(entry);
            }
        }
        return out;
    }

    void TearDown() override { m_page.reset(); }

    TempDir m_dir;
    std::unique_ptr<PageSession> m_page;
};

TEST_F(GtkBridge, InvokeRoundTripsThroughTheBridgeWithTheLocalOrigin) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Texts that a careless script literal would break on.
    const Json args = {{"text", "quote \" backslash \\ line\u2028para\u2029 </script> İğüşöç"}, {"n", 7}};
    const Json answer = invoke("echo", args);
    EXPECT_EQ(answer, (Json{{"ok", true}, {"value", {{"cmd", "echo"}, {"args", args}, {"origin", "harness://localhost"}}}}));
    const auto seen = recorded_with_cmd("echo");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["origin"], "harness://localhost");
}

// Calls and answers travel in batches: many calls in flight, a refused one among them
// and a callback that throws must still give every call its own answer, once.
TEST_F(GtkBridge, ManyCallsInFlightEachGetTheirOwnAnswer) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto seen = driver().execute_async(R"js(
const done = arguments[0];
const ipc = window.__ZELV_IPC__;
const calls = [];
// The harness calls this listener from a worker thread while the calls below are in flight.
ipc.listen("tick", () => { throw new Error("a page callback failed"); });
for (let i = 0; i < 300; i++) {
  const cmd = i % 50 === 7 ? "fail" : "echo";
  calls.push(ipc.invoke(cmd, { i }).then((value) => value.args.i, (value) => "refused " + i));
}
Promise.all(calls).then(done);
)js");
    ASSERT_TRUE(seen) << seen.error();
    ASSERT_TRUE(seen->is_array());
    ASSERT_EQ(seen->size(), 300u);
    for (int i = 0; i < 300; ++i) {
        if (i % 50 == 7)
            EXPECT_EQ((*seen)[i], "refused " + std::to_string(i));
        else
            EXPECT_EQ((*seen)[i], i);
    }
    EXPECT_EQ(recorded_with_cmd("echo").size() + recorded_with_cmd("fail").size(), 300u);
    EXPECT_EQ(recorded_with_cmd("plugin:event|listen").size(), 1u);
}

// The page's JSON.stringify writes a lone surrogate as an escape that no UTF-8 reader
// takes: the call still crosses, its lone surrogates as U+FFFD, and is answered.
TEST_F(GtkBridge, LoneSurrogatesCrossAsReplacementCharacters) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto seen = driver().execute_async(R"js(
const done = arguments[0];
const ipc = window.__ZELV_IPC__;
const settle = (call) => call.then((value) => value, (value) => "refused: " + value);
Promise.all([
  settle(ipc.invoke("echo", { text: "a\ud800b", tail: "z\udfff" })),
  settle(ipc.invoke("echo", { ["key\udc00"]: 1, nested: [{ ["\ud801"]: "\udbff" }] })),
  settle(ipc.invoke("echo\ud800")),
  // Neither a pair nor a written-out backslash is touched.
  settle(ipc.invoke("echo", { pair: "\ud83d\ude00", text: "\\ud800" })),
]).then(done);
)js");
    ASSERT_TRUE(seen) << seen.error();
    const std::string origin = "harness://localhost";
    const Json expected = Json::array({
        {{"cmd", "echo"}, {"args", {{"text", "a\uFFFDb"}, {"tail", "z\uFFFD"}}}, {"origin", origin}},
        {{"cmd", "echo"}, {"args", {{"key\uFFFD", 1}, {"nested", Json::array({{{"\uFFFD", "\uFFFD"}}})}}}, {"origin", origin}},
        {{"cmd", "echo\uFFFD"}, {"args", Json::object()}, {"origin", origin}},
        {{"cmd", "echo"}, {"args", {{"pair", "\U0001F600"}, {"text", "\\ud800"}}}, {"origin", origin}},
    });
    EXPECT_EQ(*seen, expected);
}

// Answers given while the native side handles a call travel with its reply; messages
// given later travel by evaluation. The page meets them all once, in the order given.
TEST_F(GtkBridge, MessagesOfBothWaysArriveOnceInTheOrderGiven) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto seen = driver().execute_async(R"js(
const done = arguments[0];
const ipc = window.__ZELV_IPC__;
const ticks = [];
const answers = [];
let calling = true;
const handler = ipc.transformCallback((tick) => {
  ticks.push(tick);
  if (tick === 199) calling = false;
});
(async () => {
  await ipc.invoke("ticks", { handler, count: 200 });
  for (let i = 0; calling; i++) answers.push((await ipc.invoke("echo", { i })).args.i === i);
  done({ ticks, answered: answers.every((ok) => ok) });
})();
)js");
    ASSERT_TRUE(seen) << seen.error();
    Json ticks = Json::array();
    for (int tick = 0; tick < 200; ++tick)
        ticks.push_back(tick);
    EXPECT_EQ((*seen)["ticks"], ticks);
    EXPECT_EQ((*seen)["answered"], true);
}

TEST_F(GtkBridge, RefusedCallRejectsThePromise) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(invoke("fail"), (Json{{"ok", false}, {"value", "refused"}}));
}

TEST_F(GtkBridge, LocalSchemePageHasTheLocalOriginAndIsASecureContext) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto seen = driver().execute_sync(
        "return { origin: location.origin, secure: window.isSecureContext };");
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ(*seen, (Json{{"origin", "harness://localhost"}, {"secure", true}}));
}

TEST_F(GtkBridge, ModuleScriptsAndDynamicImportsLoad) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto seen = driver().execute_async(R"js(
const done = arguments[0];
const check = () => window.dynamicImport ? done([window.staticImport, window.dynamicImport]) : setTimeout(check, 10);
check();
)js");
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ(*seen, Json::array({"static import", "dynamic import"}));
}

TEST_F(GtkBridge, MissingAssetsAndOtherHostsOfTheSchemeFailToLoad) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto seen = driver().execute_async(R"js(
const done = arguments[0];
const attempt = (url) => fetch(url).then((response) => "status " + response.status, () => "failed");
Promise.all([attempt("/missing.js"), attempt("harness://elsewhere/index.html"), attempt("/lib.js")]).then(done);
)js");
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ(*seen, Json::array({"failed", "failed", "status 200"}));
    // The harness is still there to answer.
    EXPECT_EQ(invoke("after")["ok"], true);
}

TEST_F(GtkBridge, EventHandlerIsCalledFromAWorkerThreadAndUnlistenReachesNative) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto seen = driver().execute_async(R"js(
const done = arguments[0];
// The event may come in the same turn as the answer to listen, before listen's own
// promise has settled.
let heard;
const arrived = new Promise((resolve) => { heard = resolve; });
window.__ZELV_IPC__.listen("tick", heard).then(async (unlisten) => {
  const value = await arrived;
  await unlisten();
  done(value);
});
)js");
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ(*seen, (Json{{"event", "tick"}, {"id", 1}, {"payload", "from a worker thread"}}));
    const auto unlistened = recorded_with_cmd("plugin:event|unlisten");
    ASSERT_EQ(unlistened.size(), 1u);
    EXPECT_EQ(unlistened[0]["message"]["args"], (Json{{"event", "tick"}, {"eventId", 1}}));
}

TEST_F(GtkBridge, FinishedLoadIsReportedAndEndingTheSessionEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for_record("page_loaded"));
    EXPECT_EQ(recorded("page_loaded")[0]["label"], "main");
    EXPECT_TRUE(recorded("exit").empty());
    auto ended = m_page->end();
    ASSERT_TRUE(ended) << ended.error();
    ASSERT_TRUE(wait_for_record("exit"));
    EXPECT_EQ(recorded("exit")[0]["code"], 0);
}

// The message handler is in the page's world, where any script or frame can post to it:
// only posts that begin with the window's token, which the page's IPC object keeps to
// itself, are taken.
TEST_F(GtkBridge, PostsWithoutTheWindowsTokenAreDropped) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto posted = driver().execute_sync(R"js(
const handler = window.webkit.messageHandlers.fwBridge;
const text = JSON.stringify({ id: 1, cmd: "unsigned", args: {} });
for (const post of [text, "0".repeat(32) + text, "0".repeat(32), [text], ""]) {
  handler.postMessage(post).catch(() => {});
}
return true;
)js");
    ASSERT_TRUE(posted) << posted.error();
    EXPECT_EQ(invoke("barrier")["ok"], true);
    EXPECT_TRUE(recorded_with_cmd("unsigned").empty());
    // Nor does a post without the token pass for a new document.
    EXPECT_EQ(recorded("document_started").size(), 1u);
}

struct FrameCase {
    const char* name;
    bool foreign;                          // Served by a loopback server of another origin.
    Json report;                           // What the frame saw of the bridge.
    std::vector<std::string> reached_by;   // Which of the frame's attempts reached native.
    friend void PrintTo(const FrameCase& row, std::ostream* out) { *out << row.name; }
};

class GtkBridgeFrames : public GtkBridge, public testing::WithParamInterface<FrameCase> {};

TEST_P(GtkBridgeFrames, FrameCannotReachTheBridgeOnItsOwn) {
    auto server = StaticHttpServer::start(
        {{"/frame.html", {"text/html", std::string(zelv::window_test::frame_probe_html)}}});
    ASSERT_TRUE(server) << server.error();
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string src = GetParam().foreign ? (*server)->origin() + "/frame.html" : "harness://localhost/frame.html";
    auto report = driver().execute_async(R"js(
const [src, done] = arguments;
window.addEventListener("message", (event) => done(JSON.parse(event.data)));
const frame = document.createElement("iframe");
frame.src = src;
document.body.appendChild(frame);
)js", Json::array({src}));
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(*report, GetParam().report);

    // A round trip after the frame's attempts: anything they sent is recorded by now.
    EXPECT_EQ(invoke("barrier")["ok"], true);
    std::vector<std::string> reached_by;
    for (const auto& entry : recorded_with_cmd("from-frame")) {
        reached_by.push_back(entry["message"]["args"]["how"]);
    }
    EXPECT_EQ(reached_by, GetParam().reached_by);
}

// Every frame of the page's world sees the message handler, but not the token that the
// native side asks of a post.
const Json nothing_of_the_bridge = {{"ipc", "undefined"}, {"handler", "object"}, {"deliver", "undefined"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, GtkBridgeFrames,
    testing::Values(
        FrameCase{"ForeignOrigin", true, [] { auto r = nothing_of_the_bridge; r["topDocument"] = "blocked"; return r; }(), {}},
        // A frame of the local origin is the application's own: only through the top
        // document, which the same origin lets it reach, does a call go out.
        FrameCase{"LocalOrigin", false, [] { auto r = nothing_of_the_bridge; r["topDocument"] = "reachable"; return r; }(),
                  {"top document"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GtkBridge, ForeignTopLevelPageCannotInvoke) {
    auto server = StaticHttpServer::start(
        {{"/page.html", {"text/html", std::string(zelv::window_test::foreign_page_html)}}});
    ASSERT_TRUE(server) << server.error();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(driver().navigate((*server)->origin() + "/page.html"));
    auto seen = driver().execute_async(R"js(
const done = arguments[0];
const ipc = window.__ZELV_IPC__;
if (!ipc) { done("no IPC object"); return; }
ipc.invoke("from-foreign-page", {}).then(() => done("answered"), () => done("rejected"));
setTimeout(() => done("no answer"), 300);
)js");
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_NE(*seen, "answered");
    EXPECT_NE(*seen, "rejected");

    // Back home, one round trip proves that anything sent before it has been recorded.
    ASSERT_TRUE(driver().navigate(std::string(local_index)));
    ASSERT_NO_FATAL_FAILURE(wait_for_page());
    EXPECT_EQ(invoke("barrier")["ok"], true);
    EXPECT_TRUE(recorded_with_cmd("from-foreign-page").empty());
    for (const auto& entry : recorded()) {
        EXPECT_EQ(entry["origin"], "harness://localhost") << entry.dump();
    }
    // The first document and the one back home: the foreign page is no document of the application.
    EXPECT_EQ(recorded("document_started").size(), 2u);
}

// The native side may answer a call, or call a callback, of a document that the window
// has left for another of the local origin; the new document takes none of it as its own.
TEST_F(GtkBridge, ANewDocumentTakesNothingMeantForTheOneBefore) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto left_behind = driver().execute_async(R"js(
const done = arguments[0];
const ipc = window.__ZELV_IPC__;
ipc.invoke("later", { ms: 1500, value: "for the earlier document" });
ipc.invoke("ticks", { handler: ipc.transformCallback(() => {}), count: 5000 }).then(() => done(true), () => done(false));
)js");
    ASSERT_TRUE(left_behind) << left_behind.error();
    ASSERT_EQ(*left_behind, true);
    ASSERT_TRUE(driver().navigate(std::string(local_index)));
    ASSERT_NO_FATAL_FAILURE(wait_for_page());
    // Calls pending and callbacks waiting while the earlier document's answer and ticks come.
    auto taken = driver().execute_async(R"js(
const done = arguments[0];
const ipc = window.__ZELV_IPC__;
const ticks = [];
for (let i = 0; i < 50; ++i) ipc.transformCallback((value) => ticks.push(value));
const calls = Array.from({ length: 50 }, () => ipc.invoke("later", { ms: 3000, value: "for this document" }));
Promise.all(calls).then((values) => done({ answers: [...new Set(values)], ticks: ticks.length }));
)js");
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_EQ(*taken, (Json{{"answers", {"for this document"}}, {"ticks", 0}}));
    // The native side heard of both documents, so that it can forget the first one's listeners.
    EXPECT_EQ(recorded("document_started").size(), 2u);
}

struct DevtoolsCase {
    const char* name;
    std::vector<std::string> args;
    bool developer_extras;  // After the page asked for the inspector.
    friend void PrintTo(const DevtoolsCase& row, std::ostream* out) { *out << row.name; }
};

class GtkDevtools : public GtkBridge, public testing::WithParamInterface<DevtoolsCase> {};

TEST_P(GtkDevtools, TheInspectorOpensOnlyWhereTheConfigurationAllowsIt) {
    ASSERT_NO_FATAL_FAILURE(start(GetParam().args));
    EXPECT_EQ(invoke("window_state")["value"]["developer_extras"], false);
    EXPECT_EQ(invoke("toggle_devtools"), (Json{{"ok", true}, {"value", true}}));
    EXPECT_EQ(invoke("window_state")["value"]["developer_extras"], GetParam().developer_extras);
}

INSTANTIATE_TEST_SUITE_P(Cases, GtkDevtools,
                         testing::Values(DevtoolsCase{"SwitchUnset", {}, false},
                                         DevtoolsCase{"SwitchSet", {"--devtools"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StateCase {
    const char* name;
    bool maximized;
    friend void PrintTo(const StateCase& row, std::ostream* out) { *out << row.name; }
};

class GtkWindowState : public GtkBridge, public testing::WithParamInterface<StateCase> {};

TEST_P(GtkWindowState, WindowHasItsTitleAndMaximizedState) {
    const std::string title = "Zorvanta — pencere başlığı";
    std::vector<std::string> args = {"--title", title};
    if (GetParam().maximized) {
        args.push_back("--maximized");
    }
    ASSERT_NO_FATAL_FAILURE(start(args));
    const Json answer = invoke("window_state");
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["value"]["title"], title);
    EXPECT_EQ(answer["value"]["maximized"], GetParam().maximized);
    EXPECT_EQ(answer["value"]["url"], local_index);
    EXPECT_EQ(answer["value"]["visible"], true);
    auto page_title = driver().title();
    ASSERT_TRUE(page_title) << page_title.error();
    EXPECT_EQ(*page_title, "Harness page");
}

INSTANTIATE_TEST_SUITE_P(Cases, GtkWindowState,
                         testing::Values(StateCase{"Maximized", true}, StateCase{"Normal", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
