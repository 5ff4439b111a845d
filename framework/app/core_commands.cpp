/*
 * Answers the framework's built-in command families by dispatching first on the plugin name, then
 * on the command name, to functions that return a Result holding either a JSON value or a failure
 * text. handle_core_command passes each Result to answer_with. Window and webview queries read a
 * single WindowState from the backend, for the label argument or, when none is given, for the
 * calling window. Path commands map directory names to folders, join or resolve path segments, and
 * split a path into its parts. Any name that matches nothing gets the same "not available on this
 * platform" failure.
 */
#include "framework/app/core_commands.hpp"

#include <array>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "framework/app/app_core.hpp"
#include "framework/ipc/command_args.hpp"
#include "framework/os/folders.hpp"
#include "framework/os/os_error.hpp"

namespace fw {

namespace {

using Json = nlohmann::json;

// Filled in with the call's full command string.
constexpr std::string_view not_on_this_platform = "{} is not available on this platform";
constexpr std::string_view no_working_directory = "cannot resolve against the working directory: {}";

// The shared fallthrough of every family, and the answer for the families that have no handler.
Result<Json> unsupported(const Invoke& invoke) {
    return fail(fmt::format(not_on_this_platform, invoke.command));
}

// Sizes go out as {"width":…,"height":…}, positions as {"x":…,"y":…}.
Json size_json(LogicalSize size) { return {{"width", size.width}, {"height", size.height}}; }
Json position_json(WindowPosition position) { return {{"x", position.x}, {"y", position.y}}; }

// --- app ---------------------------------------------------------------------------

Result<Json> app_command(const AppHandle& app, std::string_view command, const Invoke& invoke) {
    const auto& context = app.context();
    if (command == "name")
        return Json(context.package.product_name);
    if (command == "version")
        return Json(context.package.version.to_string());
    if (command == "identifier")
        return Json(context.identifier);
    if (command == "framework_version")
        return Json(std::string(framework_version_text));
    if (command == "bundle_type")
        return Json(nullptr);  // Not installed from a bundle of this framework's own.
    if (command == "supports_multiple_windows")
        return Json(true);
    return unsupported(invoke);
}

// --- event -------------------------------------------------------------------------

Result<Json> event_command(const AppHandle& app, std::string_view command, const Invoke& invoke) {
    // The event bus is not reachable through AppHandle, so the core is taken through
    // AppCoreAccess.
    auto core = AppCoreAccess::core(app);
    if (command == "listen") {
        auto event = FW_TRY(read_text_arg(invoke, "event"));
        // handler is the page's callback number, stored in the page listener. The returned
        // listener id is what the page passes back to unlisten.
        auto handler = FW_TRY(read_command_arg(invoke, "handler", json_read::u32));
        return Json(core->events.add_page(std::move(event), invoke.window_label, handler));
    }
    if (command == "unlisten") {
        // The event is read only to check that the argument is present and valid. Removal goes by
        // id alone.
        FW_TRY(read_text_arg(invoke, "event"));
        auto id = FW_TRY(read_command_arg(invoke, "eventId", json_read::u32));
        core->events.remove(id);
        return Json(nullptr);
    }
    if (command == "emit") {
        auto event = FW_TRY(read_text_arg(invoke, "event"));
        // A missing payload becomes JSON null. The page's emit goes through AppHandle::emit, so
        // delivery is queued on the main thread and reaches native listeners too.
        auto payload = invoke.args.value("payload", Json(nullptr));
        FW_TRY(app.emit(event, std::move(payload)));
        return Json(nullptr);
    }
    if (command == "emit_to") {
        // target may be a plain label, "main", or an object, {"label":"main"}. Anything else fails
        // before the event is read, so a call that lacks both arguments reports target.
        auto found = invoke.args.find("target");
        std::string label;
        if (found != invoke.args.end() && found->is_string())
            label = found->get<std::string>();
        else if (found != invoke.args.end() && found->is_object() && found->contains("label") &&
                 (*found)["label"].is_string())
            label = (*found)["label"].get<std::string>();
        else
            return fail(invalid_args_text("target", invoke.command, "expected a window label"));
        auto event = FW_TRY(read_text_arg(invoke, "event"));
        FW_TRY(app.emit_to(label, event, invoke.args.value("payload", Json(nullptr))));
        return Json(nullptr);
    }
    return unsupported(invoke);
}

// --- window and webview -------------------------------------------------------------

Result<WindowState> window_state(const AppHandle& app, const Invoke& invoke) {
    // label is optional; when it is absent, the caller's own window is used.
    auto label = FW_TRY(read_optional_command_arg(invoke, "label", json_read::text)).value_or(invoke.window_label);
    auto state = AppCoreAccess::core(app)->backend->state(label);
    if (!state)
        return fail(fmt::format("window not found: {}", label));
    return *state;
}

Result<Json> window_command(const AppHandle& app, std::string_view command, const Invoke& invoke) {
    auto& backend = *AppCoreAccess::core(app)->backend;
    if (command == "get_all_windows")
        return Json(backend.labels());
    if (command == "internal_toggle_maximize") {
        auto label = FW_TRY(read_optional_command_arg(invoke, "label", json_read::text)).value_or(invoke.window_label);
        FW_TRY(backend.toggle_maximize(label));
        return Json(nullptr);
    }
    using Query = Json (*)(const WindowState&);
    // The 19 in the type must equal the number of entries, because the loop below calls every
    // query pointer it reaches. Some answers are fixed: always-on-top is false, closable is true,
    // and maximizable follows resizable.
    static const std::array<std::pair<std::string_view, Query>, 19> queries{{
        {"title", [](const WindowState& s) { return Json(s.title); }},
        {"inner_size", [](const WindowState& s) { return size_json(s.inner_size); }},
        {"outer_size", [](const WindowState& s) { return size_json(s.outer_size); }},
        {"inner_position", [](const WindowState& s) { return position_json(s.inner_position); }},
        {"outer_position", [](const WindowState& s) { return position_json(s.outer_position); }},
        {"scale_factor", [](const WindowState& s) { return Json(s.scale_factor); }},
        {"is_maximized", [](const WindowState& s) { return Json(s.maximized); }},
        {"is_minimized", [](const WindowState& s) { return Json(s.minimized); }},
        {"is_visible", [](const WindowState& s) { return Json(s.visible); }},
        {"is_focused", [](const WindowState& s) { return Json(s.focused); }},
        {"is_decorated", [](const WindowState& s) { return Json(s.decorated); }},
        {"is_resizable", [](const WindowState& s) { return Json(s.resizable); }},
        {"is_fullscreen", [](const WindowState& s) { return Json(s.fullscreen); }},
        {"is_always_on_top", [](const WindowState&) { return Json(false); }},
        {"is_closable", [](const WindowState&) { return Json(true); }},
        {"is_enabled", [](const WindowState&) { return Json(true); }},
        {"is_maximizable", [](const WindowState& s) { return Json(s.resizable); }},
        {"is_minimizable", [](const WindowState&) { return Json(true); }},
        {"theme", [](const WindowState&) { return Json(nullptr); }},  // The window follows the system theme.
    }};
    // The state is fetched only after a name matches, so an unknown command reports unsupported
    // rather than "window not found".
    for (const auto& [name, query] : queries)
        if (command == name)
            return query(FW_TRY(window_state(app, invoke)));
    return unsupported(invoke);
}

Result<Json> webview_command(const AppHandle& app, std::string_view command, const Invoke& invoke) {
    auto& backend = *AppCoreAccess::core(app)->backend;
    // Each window has exactly one webview with the same label, so the list pairs every label with
    // itself.
    if (command == "get_all_webviews") {
        Json views = Json::array();
        for (const auto& label : backend.labels())
            views.push_back({{"label", label}, {"windowLabel", label}});
        return views;
    }
    // A webview's position and size are its window's inner position and inner size.
    if (command == "webview_position")
        return position_json(FW_TRY(window_state(app, invoke)).inner_position);
    if (command == "webview_size")
        return size_json(FW_TRY(window_state(app, invoke)).inner_size);
    if (command == "internal_toggle_devtools") {
        // There is no label argument here; devtools always toggle for the calling window.
        FW_TRY(backend.toggle_devtools(invoke.window_label));
        return Json(nullptr);
    }
    return unsupported(invoke);
}

// --- path ----------------------------------------------------------------------------

Result<std::filesystem::path> named_directory(const AppHandle& app, std::string_view name) {
    // The identifier names the application's own subfolder for the App* directories.
    const auto& identifier = app.context().identifier;
    static const std::array<std::pair<std::string_view, BaseFolder>, 8> bases{{
        {"Data", BaseFolder::Data}, {"LocalData", BaseFolder::LocalData}, {"Cache", BaseFolder::Cache},
        {"Config", BaseFolder::Config}, {"Download", BaseFolder::Download}, {"Temp", BaseFolder::Temp},
        {"Home", BaseFolder::Home}, {"State", BaseFolder::State},
    }};
    // The plain names map one to one onto base folders.
    for (const auto& [base_name, folder] : bases)
        if (name == base_name)
            return base_folder(folder);
    // AppData and AppLocalData resolve to the same folder.
    if (name == "AppData" || name == "AppLocalData")
        return app_data_dir(identifier);
    // AppCache and AppConfig are the base folder with the identifier appended, for example
    // <cache>/org.demo.notes.
    if (name == "AppCache")
        return FW_TRY(base_folder(BaseFolder::Cache)) / identifier;
    if (name == "AppConfig")
        return FW_TRY(base_folder(BaseFolder::Config)) / identifier;
    if (name == "AppLog")
        return app_log_dir(identifier);
    if (name == "Resource")
        return resource_dir(identifier);
    // The failure text names the unknown directory.
    return fail(fmt::format("unknown directory `{}`", name));
}

// Relative to the working directory, as resolving is; nothing at all is that directory.
Result<std::filesystem::path> absolute_path(const std::filesystem::path& path) {
    // The error_code overloads report failure through error instead of throwing.
    std::error_code error;
    auto absolute = path.empty() ? std::filesystem::current_path(error) : std::filesystem::absolute(path, error);
    // The failure text carries the operating system's description of the error.
    if (error)
        return fail(fmt::format(no_working_directory, os_error_text(error.value())));
    return absolute;
}

Result<Json> path_command(const AppHandle& app, std::string_view command, const Invoke& invoke) {
    namespace fs = std::filesystem;
    auto text = [](const fs::path& path) { return Json(path.string()); };
    if (command == "resolve_directory") {
        // The directory name is read and mapped first, and a failure at either step returns at
        // once. Without a path argument, the base folder itself is the answer.
        auto base = FW_TRY(named_directory(app, FW_TRY(read_text_arg(invoke, "directory"))));
        auto relative = FW_TRY(read_optional_command_arg(invoke, "path", json_read::text));
        return text(relative ? base / *relative : base);
    }
    if (command == "join" || command == "resolve") {
        // A missing paths argument is an empty array. join then gives "", while resolve gives the
        // working directory.
        auto parts = invoke.args.value("paths", Json::array());
        if (!parts.is_array())
            return fail(invalid_args_text("paths", invoke.command, "expected a sequence of strings"));
        fs::path joined;
        for (const auto& part : parts) {
            if (!part.is_string())
                return fail(invalid_args_text("paths", invoke.command, json_read::invalid_type(part, "a string")));
            // operator/= replaces what came before when a part is absolute, so ["a","/b"] joins to
            // "/b".
            joined /= part.get<std::string>();
        }
        if (command == "resolve")
            joined = FW_TRY(absolute_path(joined));
        // Normalizing collapses dot segments, so "a/./b/../c" becomes "a/c".
        return text(joined.lexically_normal());
    }
    // Every remaining command needs a string path. It is read only after the join and resolve
    // branches, so those two commands do not require it.
    auto path = fs::path(FW_TRY(read_text_arg(invoke, "path")));
    if (command == "normalize")
        return text(path.lexically_normal());
    if (command == "is_absolute")
        return Json(path.is_absolute());
    // "/a/b.txt" gives "/a"; a bare "b.txt" gives "".
    if (command == "dirname")
        return text(path.parent_path());
    if (command == "basename")
        return text(path.filename());
    if (command == "extname") {
        // extension() keeps the dot, and substr(1) removes it, so "x.tar.gz" gives "gz". "x" and
        // ".bashrc" have no extension and give "".
        auto extension = path.extension().string();
        return Json(extension.empty() ? extension : extension.substr(1));
    }
    return unsupported(invoke);
}

}  // namespace

bool is_core_plugin(std::string_view plugin) {
    // image, menu, resources and tray are core families that have no branch of their own below.
    static constexpr std::array<std::string_view, 9> names{"app", "event", "image", "menu", "path",
                                                           "resources", "tray", "webview", "window"};
    return std::find(names.begin(), names.end(), plugin) != names.end();
}

bool handle_core_command(const AppHandle& app, std::string_view plugin, std::string_view command,
                         const Invoke& invoke) {
    // Every branch answers the call, including the final one, so the page is never left waiting.
    if (plugin == "app")
        answer_with(invoke, app_command(app, command, invoke));
    else if (plugin == "event")
        answer_with(invoke, event_command(app, command, invoke));
    else if (plugin == "window")
        answer_with(invoke, window_command(app, command, invoke));
    else if (plugin == "webview")
        answer_with(invoke, webview_command(app, command, invoke));
    else if (plugin == "path")
        answer_with(invoke, path_command(app, command, invoke));
    else
        answer_with(invoke, unsupported(invoke));  // image, menu, tray, resources.
    // True because every call of these families has been answered above.
    return true;
}

}  // namespace fw
