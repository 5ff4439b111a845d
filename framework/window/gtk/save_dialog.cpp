#include "framework/window/gtk/save_dialog.hpp"

#include <gtk/gtk.h>

namespace fw::gtk {

std::optional<std::string> run_save_dialog(const SaveDialogOptions& options) {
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
    std::optional<std::string> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* filename = gtk_file_chooser_get_filename(chooser)) {
            chosen = filename;
            g_free(filename);
        }
    }
    g_object_unref(dialog);
    return chosen;
}

}  // namespace fw::gtk
