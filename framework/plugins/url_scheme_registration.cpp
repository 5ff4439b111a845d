#include "framework/plugins/url_scheme_registration.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "framework/base/stderr_line.hpp"
#include "framework/os/child_process.hpp"
#include "framework/os/folders.hpp"
#include "framework/os/os_error.hpp"
#include "framework/os/unique_fd.hpp"

namespace fw {

namespace {

constexpr std::string_view default_section = "[Default Applications]";
constexpr std::string_view scheme_mime_prefix = "x-scheme-handler/";
constexpr std::string_view unreadable_text = "cannot read {}: {}";
constexpr std::string_view skipped_line = "[fw] URL scheme registration skipped, to keep the default applications: {}";

std::string handler_file_name(std::string_view identifier) { return fmt::format("{}-handler.desktop", identifier); }

std::string scheme_key(std::string_view scheme) { return fmt::format("{}{}", scheme_mime_prefix, scheme); }

// A value of a desktop entry: these escapes keep it on its one line.
std::string desktop_value(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// The characters that an argument of an Exec line may hold only within quotes.
constexpr std::string_view exec_reserved = " \t\n\"'\\><~|&;$*?#()`";

// One argument of an Exec line, "%" doubled so that no field code is read into it.
// Quoted only where it holds a reserved character, with the characters the quoting
// reserves escaped: xdg-open's generic mode, which every desktop it does not know
// uses, takes the first word of Exec as it stands, quotes and all.
std::string exec_argument(std::string_view argument) {
    const bool quoted = argument.find_first_of(exec_reserved) != std::string_view::npos;
    std::string written = quoted ? "\"" : "";
    for (char c : argument) {
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\'))
            written += '\\';
        if (c == '%')
            written += '%';
        written += c;
    }
    return quoted ? written + "\"" : written;
}

std::string desktop_entry(const UrlSchemeHandler& handler) {
    std::string mime_types;
    for (const auto& scheme : handler.schemes)
        mime_types += scheme_key(scheme) + ";";
    return fmt::format("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name={}\n"
                       "Exec={} %u\n"
                       "Terminal=false\n"
                       "NoDisplay=true\n"
                       "MimeType={}\n",
                       desktop_value(handler.name), desktop_value(exec_argument(handler.program.string())),
                       mime_types);
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The whole file; empty when there is none. A file that is there but cannot be read
// is a failure: taking it for empty would replace the user's other entries.
Result<std::string> read_existing_text_file(const std::filesystem::path& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT)
            return std::string();
        return fail(fmt::format(unreadable_text, path.string(), last_os_error_text()));
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail(fmt::format(unreadable_text, path.string(), last_os_error_text()));
        if (count == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

// Where a write meant for `path` belongs: the file a symbolic link there points to,
// followed link by link, so that the rename replaces the target and keeps the link.
Result<std::filesystem::path> link_target(std::filesystem::path path) {
    constexpr int most_links = 40;  // As the kernel allows before ELOOP.
    for (int links = 0; links < most_links; ++links) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)))
            return path;
        auto target = std::filesystem::read_symlink(path, error);
        if (error)
            return fail(fmt::format("cannot read the link {}: {}", path.string(), error.message()));
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return fail(fmt::format("too many levels of symbolic links at {}", path.string()));
}

// Writes beside the target and renames, so that a reader never sees half a file.
Status write_file_atomically(const std::filesystem::path& path, std::string_view text) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return fail(fmt::format("cannot create {}: {}", path.parent_path().string(), error.message()));
    auto temporary = path;
    temporary += fmt::format(".{}.tmp", ::getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        file.flush();
        if (!file) {
            std::filesystem::remove(temporary, error);
            return fail(fmt::format("cannot write {}", temporary.string()));
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return fail(fmt::format("cannot replace {}: {}", path.string(), error.message()));
    }
    return ok();
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        if (end == std::string_view::npos)
            end = text.size();
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(std::min(text.size(), end + 1));
    }
    return lines;
}

std::string_view trim(std::string_view text) {
    auto start = text.find_first_not_of(" \t\r");
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

bool is_section_header(std::string_view line) { return trim(line).starts_with('['); }

std::optional<std::string_view> key_of(std::string_view line) {
    auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return trim(line.substr(0, equals));
}

Result<std::filesystem::path> mimeapps_path() { return FW_TRY(base_folder(BaseFolder::Config)) / "mimeapps.list"; }

Result<std::filesystem::path> applications_dir() { return FW_TRY(base_folder(BaseFolder::Data)) / "applications"; }

}  // namespace

std::string set_default_applications(std::string_view mimeapps,
                                     const std::vector<std::pair<std::string, std::string>>& entries) {
    auto lines = split_lines(mimeapps);
    auto section = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return trim(line) == default_section;
    });
    if (section == lines.end()) {
        if (!lines.empty() && !trim(lines.back()).empty())
            lines.emplace_back();
        lines.emplace_back(default_section);
        section = std::prev(lines.end());
    }
    auto section_index = static_cast<std::size_t>(section - lines.begin());
    for (const auto& [key, value] : entries) {
        auto line = fmt::format("{}={}", key, value);
        // Replace the first entry of this key in the section and drop any repeats of it.
        std::optional<std::size_t> placed;
        std::size_t end = section_index + 1;
        while (end < lines.size() && !is_section_header(lines[end])) {
            if (key_of(lines[end]) == std::string_view(key)) {
                if (placed) {
                    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(end));
                    continue;
                }
                lines[end] = line;
                placed = end;
            }
            ++end;
        }
        if (placed)
            continue;
        // New entries go after the section's last non-blank line.
        auto insert_at = end;
        while (insert_at > section_index + 1 && trim(lines[insert_at - 1]).empty())
            --insert_at;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), line);
    }
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

Status register_url_scheme_handler(const UrlSchemeHandler& handler, std::string_view scheme) {
    if (!handler.program.is_absolute())
        return fail(fmt::format("the program path {} is not absolute", handler.program.string()));
    auto applications = FW_TRY(applications_dir());
    auto file_name = handler_file_name(handler.identifier);
    auto mimeapps = FW_TRY(link_target(FW_TRY(mimeapps_path())));
    // Nothing is written when the user's defaults cannot be read.
    auto defaults = read_existing_text_file(mimeapps);
    if (!defaults) {
        print_to_stderr(skipped_line, defaults.error());
        return std::move(defaults).take_failure();
    }
    FW_TRY(write_file_atomically(applications / file_name, desktop_entry(handler)));

    FW_TRY(write_file_atomically(mimeapps, set_default_applications(*defaults, {{scheme_key(scheme), file_name}})));

    // Refreshes the desktop's cache where the tool exists; the files above are enough
    // for xdg-open without it, so its absence or failure changes nothing.
    auto refresh = start_child({.program = "update-desktop-database",
                                .args = {applications.string()},
                                .out = SameAsParent{},
                                .err = SameAsParent{}});
    if (refresh)
        (void)refresh->wait();
    return ok();
}

bool url_scheme_handler_registered(std::string_view identifier, std::string_view scheme) {
    auto applications = applications_dir();
    auto mimeapps = mimeapps_path();
    if (!applications || !mimeapps)
        return false;
    auto file_name = handler_file_name(identifier);
    std::error_code error;
    if (!std::filesystem::is_regular_file(*applications / file_name, error))
        return false;
    auto text = read_text_file(*mimeapps);
    if (!text)
        return false;
    bool in_section = false;
    for (const auto& line : split_lines(*text)) {
        if (is_section_header(line))
            in_section = trim(line) == default_section;
        else if (in_section && key_of(line) == std::string_view(scheme_key(scheme)))
        {
            // The value may list several handlers; the first one is the default.
            auto value = trim(std::string_view(line).substr(line.find('=') + 1));
            return trim(value.substr(0, value.find(';'))) == file_name;
        }
    }
    return false;
}

}  // namespace fw
