#pragma once
// GTK's native file chooser as a save dialog.

#include <memory>
#include <vector>

#include "framework/window/backend.hpp"

namespace fw::gtk {

// The save dialogs of one backend. Each is shown with no parent window and no loop of
// its own: the windows stay usable, several dialogs can be open at once, and each is
// answered when it closes, in whatever order they close. Main thread only.
class SaveDialogs {
public:
    SaveDialogs();
    SaveDialogs(const SaveDialogs&) = delete;
    SaveDialogs& operator=(const SaveDialogs&) = delete;
    ~SaveDialogs();

    void show(const SaveDialogOptions& options, SaveDialogAnswer answer);
    // Closes the dialogs still open; each is answered none, as if cancelled.
    void close_all();

private:
    struct Open;
    static void on_response(void* dialog, int response, void* data);
    void finish(Open* open, std::optional<std::string> chosen);

    std::vector<std::unique_ptr<Open>> m_open;
};

}  // namespace fw::gtk
