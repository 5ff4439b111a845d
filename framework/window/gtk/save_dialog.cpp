#include "framework/window/gtk/save_dialog.hpp"

#include <gtk/gtk.h>

#include <algorithm>

namespace fw::gtk {

struct SaveDialogs::Open {
    SaveDialogs* owner = nullptr;
    GtkFileChooserNative* dialog = nullptr;
    SaveDialogAnswer answer;
};

namespace {

GtkFileChooserNative* make_chooser(const SaveDialogOptions& options) {
    // No title and no parent: GTK's default title, and the main window stays usable.
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, options.proposed_name.c_str());
    for (const auto& filter : options.filters) {
        GtkFileFilter* file_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(file_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions)
            gtk_file_filter_add_pattern(file_filter, ("*." + extension).c_str());
        gtk_file_chooser_add_filter(chooser, file_filter);  // Takes the floating reference.
    }
    return dialog;
}

}  // namespace

SaveDialogs::SaveDialogs() = default;
SaveDialogs::~SaveDialogs() { close_all(); }

void SaveDialogs::show(const SaveDialogOptions& options, SaveDialogAnswer answer) {
    auto open = std::make_unique<Open>(Open{this, make_chooser(options), std::move(answer)});
    g_signal_connect(open->dialog, "response", G_CALLBACK(on_response), open.get());
    // Not gtk_native_dialog_run: its loop, nested on the main thread, would make the dialog
    // modal and hold every dialog opened after it until that one closes.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(open->dialog));
    m_open.push_back(std::move(open));
}

void SaveDialogs::close_all() {
    while (!m_open.empty())
        finish(m_open.back().get(), std::nullopt);
}

void SaveDialogs::on_response(void* dialog, int response, void* data) {
    auto* open = static_cast<Open*>(data);
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = filename;
            g_free(filename);
        }
    }
    open->owner->finish(open, std::move(chosen));
}

void SaveDialogs::finish(Open* open, std::optional<std::string> chosen) {
    const auto found = std::ranges::find_if(m_open, [&](const auto& entry) { return entry.get() == open; });
    std::unique_ptr<Open> done = std::move(*found);
    m_open.erase(found);
    g_signal_handlers_disconnect_by_data(done->dialog, done.get());
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(done->dialog));
    g_object_unref(done->dialog);
    // Last: the answer may show another dialog.
    done->answer(std::move(chosen));
}

}  // namespace fw::gtk
