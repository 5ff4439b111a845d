#pragma once
// GTK's native file chooser as a save dialog.

#include <optional>
#include <string>

#include "framework/window/backend.hpp"

namespace fw::gtk {

// Main thread. Runs the dialog modally, with no parent window, until it closes.
std::optional<std::string> run_save_dialog(const SaveDialogOptions& options);

}  // namespace fw::gtk
