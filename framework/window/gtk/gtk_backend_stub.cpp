#include "framework/window/backend.hpp"
#include "framework/window/headless/headless_backend.hpp"

namespace fw {

// Stands in until the GTK backend lands.
std::unique_ptr<WindowBackend> make_gtk_backend(AllowAutomation) { return make_headless_backend(); }

}  // namespace fw
