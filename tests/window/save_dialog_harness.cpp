// Shows GTK's save dialog as the shell does, proposing argv[1] with a PDF filter, and
// writes argv[2]'s text to the confirmed path; prints that path. Exit code 2: cancelled.

#include <gtk/gtk.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "framework/window/gtk/save_dialog.hpp"
#include "src/platform/file_replacement.hpp"

namespace {

int write_chosen(const std::optional<std::string>& chosen, std::string_view text) {
    if (!chosen)
        return 2;
    auto written = zelv::platform::replace_file_whole(
        *chosen, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
        zelv::platform::LinkAtPath::WriteThrough);
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error().c_str());
        return 3;
    }
    std::printf("%s\n", chosen->c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 3)
        return 1;
    int exit_code = 0;
    fw::gtk::SaveDialogs dialogs;
    dialogs.show({argv[1], {{"PDF", {"pdf"}}}}, [&](std::optional<std::string> chosen) {
        exit_code = write_chosen(chosen, argv[2]);
        gtk_main_quit();
    });
    gtk_main();
    return exit_code;
}
