#include "framework/window/gtk/display_watch.hpp"

#include <gdk/gdk.h>
#include <poll.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#include <wayland-client.h>
#endif

namespace fw::gtk {
namespace {

// Main thread only. The handlers stay for the process: GDK opens its display once.
DisplayGone current;
bool told = false;
bool watching = false;

gboolean tell(gpointer) {
    if (!told && current) {
        told = true;
        current();
    }
    return G_SOURCE_REMOVE;
}

#ifdef GDK_WINDOWING_X11
// Returning hands a broken connection to the display's exit handler, which, being the
// one below, lets the Xlib call that met it fail rather than end the process (libX11
// 1.7 and later). Every later call on that display fails at once.
int on_io_error(Display*) { return 0; }

// Inside an Xlib call, perhaps deep inside GTK, on whichever thread made it: the news
// waits for the main loop, which an idle source reaches from any thread.
void on_connection_broken(Display*, void*) { g_idle_add_full(G_PRIORITY_HIGH, tell, nullptr, nullptr); }

void watch_x11(GdkDisplay* display) {
    XSetIOErrorHandler(on_io_error);
    XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), on_connection_broken, nullptr);
}
#endif

#ifdef GDK_WINDOWING_WAYLAND
// GDK's Wayland source ends the process when its connection reads or flushes with an
// error, and it has no handler to ask first. This source, of higher priority, looks at
// the same connection before it on every turn: a source that is ready in `prepare` keeps
// the lower ones from preparing (GDK's flush) and one that is ready in `check` keeps
// them from checking (GDK's read), so it is told first and ends the loop in time.
struct HangUpSource {
    GSource source;
    GPollFD connection;
};

bool hung_up(gushort events) { return (events & (G_IO_HUP | G_IO_ERR)) != 0; }

gboolean prepare_hang_up(GSource* base, gint* timeout) {
    *timeout = -1;
    auto* source = reinterpret_cast<HangUpSource*>(base);
    pollfd entry{source->connection.fd, 0, 0};
    return ::poll(&entry, 1, 0) > 0 && hung_up(static_cast<gushort>(entry.revents));
}

gboolean check_hang_up(GSource* base) {
    return hung_up(reinterpret_cast<HangUpSource*>(base)->connection.revents);
}

// GDK's source may hold a read of the connection that it never finishes now, and once the
// loop has ended gtk_main waits for a round trip on every open display, which would wait
// for that read for ever: the display is closed, GDK's source with it, once told.
gboolean dispatch_hang_up(GSource*, GSourceFunc, gpointer) {
    tell(nullptr);
    gdk_display_close(gdk_display_get_default());
    return G_SOURCE_REMOVE;
}

GSourceFuncs hang_up_funcs = {prepare_hang_up, check_hang_up, dispatch_hang_up, nullptr, nullptr, nullptr};

void watch_wayland(GdkDisplay* display) {
    GSource* base = g_source_new(&hang_up_funcs, sizeof(HangUpSource));
    auto* source = reinterpret_cast<HangUpSource*>(base);
    // Only a hang-up or an error wakes it: the loop polls for none of the two, which
    // are reported anyway, but hands them on only to a source that named them.
    source->connection.fd = wl_display_get_fd(gdk_wayland_display_get_wl_display(display));
    source->connection.events = G_IO_HUP | G_IO_ERR;
    g_source_add_poll(base, &source->connection);
    g_source_set_priority(base, G_PRIORITY_HIGH);
    g_source_attach(base, nullptr);
    g_source_unref(base);
}
#endif

void watch(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display))
        watch_x11(display);
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display))
        watch_wayland(display);
#endif
}

}  // namespace

DisplayWatch::DisplayWatch(DisplayGone gone) {
    current = std::move(gone);
    if (!watching)
        watch(gdk_display_get_default());
    watching = true;
}

DisplayWatch::~DisplayWatch() { current = nullptr; }

}  // namespace fw::gtk
