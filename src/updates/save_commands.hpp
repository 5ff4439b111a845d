#pragma once
// Saving bytes from the page as files: through a save dialog (backups, documents) or
// straight into the Downloads folder (share images).

#include <optional>
#include <string_view>

#include "framework/app/app_handle.hpp"
#include "framework/ipc/invoke.hpp"

namespace zelv {

// The dialog's filter for a suggested name: its extension, named in upper case.
std::optional<fw::FileFilter> filter_for_suggested_name(std::string_view suggested_name);

// Each blocks its thread of the runtime's pool for blocking work while the dialog is open.
void save_backup_file(const fw::AppHandle& app, const fw::Invoke& invoke);
void save_dialog_file(const fw::AppHandle& app, const fw::Invoke& invoke);
void write_share_png(const fw::AppHandle& app, const fw::Invoke& invoke);

}  // namespace zelv
