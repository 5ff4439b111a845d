// The real program's save dialogs under Xvfb, two open at once, used as a person would
// with xdotool: each command answers when its own dialog closes, whichever closes
// first, and the page's other calls are answered while they are open.

#include <array>
#include <chrono>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/peers/file_content.hpp"
#include "tests/peers/page_session.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/wait_until.hpp"

namespace {

using Json = nlohmann::json;
using namespace zelv::peers;

constexpr auto dialog_timeout = std::chrono::seconds(30);

// Starts save_dialog_file for a name, its bytes being the name itself; the answer is
// kept in window.__saves under the name.
constexpr std::string_view start_save_script = R"js(
const [name] = arguments;
window.__saves = window.__saves || {};
window.__ZELV_IPC__.invoke("save_dialog_file", { base64Data: btoa(name), suggestedName: name }).then(
  (value) => { window.__saves[name] = { ok: true, value }; },
  (value) => { window.__saves[name] = { ok: false, value }; });
return true;
)js";

constexpr std::string_view saves_script = "return window.__saves || {};";

class SaveDialogsE2E : public testing::Test {
protected:
    void SetUp() override {
        auto page = PageSession::start(ZELV_SHELL_BINARY, m_dir.path(), {}, {{"HOME", m_dir.path().string()}});
        ASSERT_TRUE(page) << page.error();
        m_page = std::move(*page);
    }

    // The program's visible windows: its main window and its dialogs.
    std::set<std::string> windows() const {
        std::istringstream out(m_page->xvfb().xdotool({"search", "--onlyvisible", "--classname", "zorvanta-online"}));
        std::set<std::string> ids;
        for (std::string id; std::getline(out, id);)
            if (!id.empty())
                ids.insert(id);
        return ids;
    }

    // Starts a save from the page and waits for its dialog: the dialog's window, or
    // empty when none appeared.
    std::string open_dialog(const std::string& name) {
        const auto before = windows();
        auto started = m_page->driver().execute_sync(start_save_script, Json::array({name}));
        EXPECT_TRUE(started) << started.error();
        std::string dialog;
        wait_until(dialog_timeout, [&] {
            for (const auto& id : windows())
                if (!before.contains(id))
                    dialog = id;
            return !dialog.empty();
        });
        return dialog;
    }

    void confirm(const std::string& dialog, const std::filesystem::path& target) const {
        const auto& x = m_page->xvfb();
        x.xdotool({"windowfocus", "--sync", dialog});
        x.xdotool({"key", "--clearmodifiers", "ctrl+a"});
        x.xdotool({"type", "--delay", "20", target.string()});
        x.xdotool({"key", "Return"});
    }

    Json saves() {
        auto seen = m_page->driver().execute_sync(saves_script);
        return seen ? *seen : Json::object();
    }

    TempDir m_dir;
    std::unique_ptr<PageSession> m_page;
};

TEST_F(SaveDialogsE2E, TwoOpenAtOnceEachAnswerWhenItsOwnCloses) {
    // Which of the two dialogs is confirmed first: the one opened first, then the other.
    const std::array<std::array<int, 2>, 2> orders{{{0, 1}, {1, 0}}};
    for (const auto& order : orders) {
        const std::string round = std::to_string(order[0]);
        const std::array<std::string, 2> names{"tur" + round + "-birinci.pdf", "tur" + round + "-ikinci.pdf"};
        std::array<std::string, 2> dialogs;
        for (int i = 0; i < 2; ++i) {
            dialogs[i] = open_dialog(names[i]);
            ASSERT_FALSE(dialogs[i].empty()) << names[i] << ": the dialog did not appear\n" << m_page->driver_log();
        }
        auto state = m_page->invoke("get_startup_state");
        ASSERT_TRUE(state) << state.error();
        EXPECT_EQ(*state, (Json{{"ok", true}, {"value", {{"status", "ready"}}}})) << "with two dialogs open";

        for (int step = 0; step < 2; ++step) {
            const int i = order[step];
            const auto target = m_dir / ("kayit-" + names[i]);
            confirm(dialogs[i], target);
            ASSERT_TRUE(wait_until(dialog_timeout, [&] { return saves().contains(names[i]); }))
                << names[i] << ", confirmed " << (step == 0 ? "first" : "second") << ", was not answered";
            EXPECT_EQ(saves()[names[i]], (Json{{"ok", true}, {"value", target.string()}}));
            EXPECT_EQ(file_content(target), names[i]);
            if (step == 0) {
                EXPECT_FALSE(saves().contains(names[1 - i])) << "the dialog still open was answered";
            }
        }
    }
}

}  // namespace
