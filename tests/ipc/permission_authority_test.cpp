/*
 * Tests the permission authority two ways. Most tests run against the table from
 * zelv::generated_permission_authority() and compare its answers and manifests with lists written
 * out here. full_names turns the plugin lists into "plugin:NAME|COMMAND" strings, and answer turns
 * check's result into "" or the refusal text. The last two tests build small PermissionAuthority
 * tables by hand with entry() to pin the rules of the check itself: denials over grants, window
 * and webview globs, and origin rules per entry.
 */
#include "framework/ipc/permission_authority.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "src/context/permission_table.hpp"

namespace {

using fw::Origin;

// One plugin's name with the bare command names expected for it, which full_names joins into the
// names check is asked about.
struct PluginCommands {
    std::string_view plugin;
    std::vector<std::string_view> commands;
};

// What the page of the main window may call, written down here independently of
// config/permissions so that a wrong manifest makes these tests fail.
const std::vector<PluginCommands> granted_commands = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "version", "framework_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"log", {"log"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"shell", {"open"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
      "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
      "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
      "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
};

// The commands that the manifests know and the page may not call.
const std::vector<PluginCommands> refused_commands = {
    {"deep-link", {"get_current", "is_registered", "register", "unregister"}},
    {"haptics", {"impact_feedback", "notification_feedback", "selection_feedback", "vibrate"}},
    {"shell", {"execute", "kill", "spawn", "stdin_write"}},
    {"app",
     {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
      "set_app_theme", "set_dock_visibility"}},
    {"webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
      "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
      "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"}},
    {"window",
     {"center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
      "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
      "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
      "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
      "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
      "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
      "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
      "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
      "toggle_maximize", "unmaximize", "unminimize"}},
};

// Flattens the lists in their written order, one name per command; {"log", {"log"}} gives
// "plugin:log|log". Nothing is sorted or merged, so the sizes in the first test count every
// written entry.
std::vector<std::string> full_names(const std::vector<PluginCommands>& plugins) {
    std::vector<std::string> names;
    for (const auto& [plugin, commands] : plugins)
        for (auto command : commands)
            names.push_back("plugin:" + std::string(plugin) + "|" + std::string(command));
    return names;
}

// The exact text a refused check carries. Tests compare whole strings, so the command's full name
// must appear in it.
std::string refusal(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

// The authority's answer as a text: "" when allowed, else the refusal.
std::string answer(const fw::PermissionAuthority& authority, std::string_view command, std::string_view window,
                   Origin origin) {
    // check's result tests true when the command is allowed and otherwise holds the refusal text
    // in error(). Folding both into one string lets a failing EXPECT_EQ print the reason.
    auto status = authority.check(command, window, origin);
    return status ? "" : status.error();
}

// One generated table, read through a const reference by every test up to the hand-made ones.
const fw::PermissionAuthority& authority = zelv::generated_permission_authority();

TEST(GeneratedPermissionTable, ListsHoldTheExpectedNumbers) {
    // Guards the hand-written lists. App 8, event 4, image 5, log 1, menu 22, path 8, resources 1,
    // shell 1, tray 12, updater 4, webview 4 and window 28 give 98, and the refused lists give 83.
    // 98 + 83 = 181, the same count as all manifest commands checked further down.
    EXPECT_EQ(full_names(granted_commands).size(), 98u);
    EXPECT_EQ(full_names(refused_commands).size(), 83u);
}

// Every granted name must come back as an empty answer for the label "main" on a local page.
TEST(GeneratedPermissionTable, AnswersEveryGrantedCommandFromTheMainWindowAndLocalOrigin) {
    for (const auto& command : full_names(granted_commands))
        EXPECT_EQ(answer(authority, command, "main", Origin::Local), "") << command;
}

// A refusal must name the command in full, with prefix and plugin, e.g. "Command
// plugin:shell|execute not allowed by ACL".
TEST(GeneratedPermissionTable, RefusesEveryOtherCommandWithItsFullName) {
    for (const auto& command : full_names(refused_commands))
        EXPECT_EQ(answer(authority, command, "main", Origin::Local), refusal(command)) << command;
}

TEST(GeneratedPermissionTable, GivesNothingToAnotherWindowOrARemotePage) {
    struct Sender {
        std::string_view window;
        Origin origin;
    };
    // Each sender differs from ("main", Local) in one way: another label, a remote origin, a label
    // that differs only in case, or an empty label. Every granted command must then be refused.
    for (const auto& [window, origin] : {Sender{"other", Origin::Local}, Sender{"main", Origin::Remote},
                                         Sender{"Main", Origin::Local}, Sender{"", Origin::Local}})
        for (const auto& command : full_names(granted_commands))
            EXPECT_EQ(answer(authority, command, window, origin), refusal(command)) << command << " from " << window;
}

TEST(GeneratedPermissionTable, HoldsOneGrantPerCommandForTheMainWindowOfTheLocalOrigin) {
    auto expected = full_names(granted_commands);
    // Sorting the expected names and comparing whole vectors at the end demands that granted()
    // lists its entries in sorted command order, one per command, with none missing or extra.
    std::ranges::sort(expected);
    std::vector<std::string> table;
    for (const auto& entry : authority.granted()) {
        table.push_back(entry.command);
        EXPECT_EQ(entry.window_patterns, std::vector<std::string>{"main"}) << entry.command;
        EXPECT_TRUE(entry.webview_patterns.empty()) << entry.command;
        EXPECT_EQ(entry.origin, fw::OriginRule::LocalOnly) << entry.command;
    }
    EXPECT_EQ(table, expected);
    // The generated table has no denials, so only the grants decide.
    EXPECT_TRUE(authority.denied().empty());
}

TEST(GeneratedPermissionTable, AnswersTheEdgeCases) {
    struct Case {
        std::string_view command;
        bool allowed;
    };
    // Besides samples of granted and refused commands, the rows check that unknown commands,
    // unknown plugins and the bare "plugin:" get the same refusal text as known ungranted ones.
    const Case cases[] = {
        {"get_startup_state", true},  // The shell's own: no entry needed.
        {"quit_app", true},
        {"plugin:window|title", true},
        {"plugin:window|close", false},
        {"plugin:window|set_title", false},
        {"plugin:deep-link|get_current", false},
        {"plugin:haptics|vibrate", false},
        {"plugin:haptics|impact_feedback", false},
        {"plugin:shell|open", true},
        {"plugin:shell|execute", false},
        {"plugin:updater|check", true},
        {"plugin:updater|download", true},
        {"plugin:updater|download_and_install", true},
        {"plugin:updater|install", true},
        {"plugin:core:window|title", false},  // The table's plugin name has no "core:".
        {"plugin:window|no_such_command", false},
        {"plugin:no-such-plugin|open", false},
        {"plugin:", false},
    };
    for (const auto& [command, allowed] : cases)
        EXPECT_EQ(answer(authority, command, "main", Origin::Local), allowed ? "" : refusal(command)) << command;
}

TEST(GeneratedPermissionTable, ShellCommandsPassWhateverTheSender) {
    // A shell command passes even for a window other than "main" on a remote page, where every
    // plugin command was refused above.
    EXPECT_EQ(answer(authority, "get_startup_state", "other", Origin::Remote), "");
}

// Expected sizes for one manifest: its permission entries, the distinct commands they name, and
// the size of its "default" set. nullopt means the manifest has no default set.
struct ManifestCounts {
    std::string_view key;
    std::size_t permissions;
    std::size_t commands;
    std::optional<std::size_t> default_set;
};

// Listed in the order manifests() returns them, since the test pairs them by index. Each manifest
// with commands has two permissions per command, e.g. core:window 156 = 2 × 78. "core" names no
// commands and holds only a default set of nine.
const ManifestCounts manifest_counts[] = {
    {"core", 0, 0, 9},
    {"core:app", 30, 15, 8},
    {"core:event", 8, 4, 4},
    {"core:image", 10, 5, 5},
    {"core:menu", 44, 22, 22},
    {"core:path", 16, 8, 8},
    {"core:resources", 2, 1, 1},
    {"core:tray", 24, 12, 12},
    {"core:webview", 36, 18, 4},
    {"core:window", 156, 78, 28},
    {"deep-link", 8, 4, 1},
    {"haptics", 8, 4, std::nullopt},
    {"log", 2, 1, 1},
    {"shell", 10, 5, 1},
    {"updater", 8, 4, 4},
};

// Collects every command named by any entry's allow or deny list. The set counts a command once,
// although both its allow and its deny entry name it.
std::set<std::string> commands_of(const fw::PermissionManifest& manifest) {
    std::set<std::string> commands;
    for (const auto& entry : manifest.permissions) {
        commands.insert(entry.allow.begin(), entry.allow.end());
        commands.insert(entry.deny.begin(), entry.deny.end());
    }
    return commands;
}

TEST(GeneratedPermissionTable, CarriesTheFifteenManifestsWithTheirCounts) {
    const auto& manifests = authority.manifests();
    // Asserted first, so the indexed loop cannot read past the shorter array.
    ASSERT_EQ(manifests.size(), std::size(manifest_counts));
    std::size_t permissions = 0;
    std::size_t commands = 0;
    for (std::size_t i = 0; i < manifests.size(); ++i) {
        const auto& manifest = manifests[i];
        const auto& expected = manifest_counts[i];
        EXPECT_EQ(manifest.key, expected.key);
        EXPECT_EQ(manifest.permissions.size(), expected.permissions) << manifest.key;
        EXPECT_EQ(commands_of(manifest).size(), expected.commands) << manifest.key;
        // Asserted so that default_set is dereferenced only when it is present on both sides.
        ASSERT_EQ(manifest.default_set.has_value(), expected.default_set.has_value()) << manifest.key;
        if (manifest.default_set) {
            EXPECT_EQ(manifest.default_set->identifier, "default");
            EXPECT_EQ(manifest.default_set->permissions.size(), *expected.default_set) << manifest.key;
        }
        permissions += manifest.permissions.size();
        commands += commands_of(manifest).size();
    }
    // The fifteen rows sum to 362 permissions, twice the 181 commands.
    EXPECT_EQ(permissions, 362u);
    EXPECT_EQ(commands, 181u);
}

TEST(GeneratedPermissionTable, CoreDefaultSetNamesTheNineCoreDefaultSetsInOrder) {
    // front() relies on "core" being the first manifest, as in manifest_counts. The assert stops
    // the test if that order changes.
    const auto& core = authority.manifests().front();
    ASSERT_EQ(core.key, "core");
    ASSERT_TRUE(core.default_set);
    const std::vector<std::string> expected = {
        "core:path:default",  "core:event:default",     "core:window:default",
        "core:webview:default", "core:app:default",     "core:image:default",
        "core:resources:default", "core:menu:default", "core:tray:default"};
    // The order of the nine names counts, not only the set.
    EXPECT_EQ(core.default_set->permissions, expected);
}

// Each command has "allow-NAME" allowing only it and "deny-NAME" denying only it,
// "_" written as "-", and the entries come in identifier order.
TEST(GeneratedPermissionTable, ManifestsHoldOneAllowAndOneDenyPerCommandInIdentifierOrder) {
    for (const auto& manifest : authority.manifests()) {
        std::map<std::string, const fw::PermissionEntry*> by_identifier;
        for (const auto& entry : manifest.permissions)
            by_identifier[entry.identifier] = &entry;
        EXPECT_TRUE(std::ranges::is_sorted(manifest.permissions, {}, &fw::PermissionEntry::identifier)) << manifest.key;
        for (const auto& command : commands_of(manifest)) {
            std::string name = command;
            // Identifiers spell underscores as hyphens, so the command "set_title" is looked up as
            // "allow-set-title" and "deny-set-title".
            std::ranges::replace(name, '_', '-');
            // operator[] inserts a null pointer for a missing identifier, so an absent entry fails
            // the assert below instead of being dereferenced.
            const auto* allow = by_identifier["allow-" + name];
            const auto* deny = by_identifier["deny-" + name];
            ASSERT_TRUE(allow && deny) << manifest.key << " " << command;
            EXPECT_EQ(allow->allow, std::vector<std::string>{command});
            EXPECT_TRUE(allow->deny.empty());
            EXPECT_TRUE(deny->allow.empty());
            EXPECT_EQ(deny->deny, std::vector<std::string>{command});
        }
    }
}

// The rules of the check itself, on small hand-made tables.
fw::GrantedCommand entry(std::string command, std::vector<std::string> windows, std::vector<std::string> webviews,
                         fw::OriginRule origin = fw::OriginRule::LocalOnly) {
    // Builds a GrantedCommand in field order: command, window patterns, webview patterns, origin
    // rule. Without an origin argument, the entry allows local pages only.
    return {std::move(command), std::move(windows), std::move(webviews), origin};
}

TEST(PermissionAuthority, DeniedEntryWinsOverAGrant) {
    const fw::PermissionAuthority table({}, {entry("plugin:window|close", {"*"}, {})},
                                        {entry("plugin:window|close", {"main"}, {})});
    // The second list holds grants and the third denials. The denial for "main" refuses "main"
    // even though the "*" grant also matches it, while "settings" still passes on the grant.
    EXPECT_EQ(answer(table, "plugin:window|close", "main", Origin::Local), refusal("plugin:window|close"));
    EXPECT_EQ(answer(table, "plugin:window|close", "settings", Origin::Local), "");
}

TEST(PermissionAuthority, MatchesWindowGlobsWebviewPatternsAndOriginRules) {
    const fw::PermissionAuthority table({},
                                        {entry("plugin:a|x", {"main-*"}, {}),
                                         entry("plugin:a|y", {}, {"view-?"}),
                                         entry("plugin:a|z", {"main"}, {}, fw::OriginRule::AnyOrigin),
                                         entry("plugin:a|z", {"other"}, {})},
                                        {});
    struct Case {
        std::string_view command;
        std::string_view window;
        Origin origin;
        bool allowed;
    };
    // "main-*" needs the "main-" prefix, and the default origin rule refuses a remote page. The
    // label is also tried against webview patterns, where "view-?" takes "view-1" but not
    // "view-10". The two "plugin:a|z" entries are checked apart, so "main" passes remotely on its
    // AnyOrigin entry while "other" stays local-only. A command with no entry is refused.
    const Case cases[] = {
        {"plugin:a|x", "main-2", Origin::Local, true},   {"plugin:a|x", "main", Origin::Local, false},
        {"plugin:a|x", "main-2", Origin::Remote, false}, {"plugin:a|y", "view-1", Origin::Local, true},
        {"plugin:a|y", "view-10", Origin::Local, false}, {"plugin:a|z", "main", Origin::Remote, true},
        {"plugin:a|z", "other", Origin::Local, true},    {"plugin:a|z", "other", Origin::Remote, false},
        {"plugin:a|w", "main", Origin::Local, false},
    };
    for (const auto& [command, window, origin, allowed] : cases)
        EXPECT_EQ(answer(table, command, window, origin), allowed ? "" : refusal(command))
            << command << " from " << window;
}

}  // namespace
