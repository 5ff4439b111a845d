#include "src/updates/save_commands.hpp"

#include <fmt/format.h>

#include "framework/base/base64.hpp"
#include "framework/base/path_text.hpp"
#include "framework/base/unicode_text.hpp"
#include "framework/ipc/command_args.hpp"
#include "framework/os/c_text.hpp"
#include "framework/os/folders.hpp"
#include "src/platform/file_replacement.hpp"

namespace zelv {

namespace {

constexpr std::string_view base64_decode_failed = "base64 decode failed: {}";
constexpr std::string_view save_cancelled = "Kaydetme işlemi iptal edildi.";
constexpr std::string_view file_write_failed = "file write failed: {}";
constexpr std::string_view not_a_plain_file_name = "invalid file name {:?}: a plain file name without folders or drive is required";
constexpr std::string_view backup_filter_name = "Zorvanta Backup";

fw::Result<std::vector<std::uint8_t>> decode_payload(const std::string& base64) {
    auto bytes = fw::decode_base64(base64);
    if (!bytes)
        return fw::fail(fmt::format(base64_decode_failed, bytes.error()));
    return bytes;
}

fw::Failure write_failure(const std::string& reason) { return fw::fail(fmt::format(file_write_failed, reason)); }

fw::Result<std::string> save_through_dialog(const fw::AppHandle& app, const fw::Invoke& invoke,
                                            std::optional<fw::FileFilter> (*filter_for)(std::string_view)) {
    auto base64 = FW_TRY(fw::read_text_arg(invoke, "base64Data"));
    auto suggested_name = FW_TRY(fw::read_text_arg(invoke, "suggestedName"));
    auto bytes = FW_TRY(decode_payload(base64));
    // The dialog would propose the name cut at its NUL, and no file can be named with it.
    if (auto refused = fw::refuse_nul(suggested_name); !refused)
        return write_failure(refused.error());
    fw::SaveDialogOptions options{suggested_name, {}};
    if (auto filter = filter_for(suggested_name))
        options.filters.push_back(std::move(*filter));
    auto chosen = app.show_save_dialog(std::move(options));
    if (!chosen)
        return fw::fail(std::string(save_cancelled));
    // The user picked this path: a link there is theirs to write through.
    if (auto written = platform::replace_file_whole(*chosen, bytes, platform::LinkAtPath::WriteThrough); !written)
        return write_failure(written.error());
    return fw::lossy_path_text(*chosen);
}

std::optional<fw::FileFilter> backup_filter(std::string_view) {
    return fw::FileFilter{std::string(backup_filter_name), {"gz", "dump.gz"}};
}

// The last component of a path whose separators are "/" or "\", a trailing one ignored.
std::string_view last_component(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.remove_suffix(1);
    auto separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

bool is_plain_file_name(std::string_view name) {
    // A NUL would end the name early where it reaches the system, naming another file.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

fw::Result<std::string> write_share_file(const fw::Invoke& invoke) {
    auto base64 = FW_TRY(fw::read_text_arg(invoke, "base64Data"));
    auto filename = FW_TRY(fw::read_text_arg(invoke, "filename"));
    auto bytes = FW_TRY(decode_payload(base64));
    if (!is_plain_file_name(filename))
        return fw::fail(fmt::format(not_a_plain_file_name, filename));
    // The program, not the user, picks this path: no link at the name is followed. The
    // temporary folder is shared with other users, so its writer also takes no one
    // else's file.
    auto downloads = fw::resolve_download_dir();
    const auto path = (downloads ? *downloads : fw::resolve_temp_dir()) / filename;
    auto written = downloads ? platform::replace_file_whole(path, bytes, platform::LinkAtPath::Refuse)
                             : platform::write_shared_folder_file(path, bytes);
    if (!written)
        return write_failure(written.error());
    return fw::lossy_path_text(path);
}

}  // namespace

std::optional<fw::FileFilter> filter_for_suggested_name(std::string_view suggested_name) {
    auto name = last_component(suggested_name);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return std::nullopt;
    auto extension = std::string(name.substr(dot + 1));
    return fw::FileFilter{fw::to_upper_root(extension), {extension}};
}

void save_backup_file(const fw::AppHandle& app, const fw::Invoke& invoke) {
    fw::answer_with(invoke, save_through_dialog(app, invoke, backup_filter));
}

void save_dialog_file(const fw::AppHandle& app, const fw::Invoke& invoke) {
    fw::answer_with(invoke, save_through_dialog(app, invoke, filter_for_suggested_name));
}

void write_share_png(const fw::AppHandle&, const fw::Invoke& invoke) { fw::answer_with(invoke, write_share_file(invoke)); }

}  // namespace zelv
