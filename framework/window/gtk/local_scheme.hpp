#pragma once
// The local origin's URI scheme on a WebKit web context.

#include <webkit2/webkit2.h>

#include <string>

#include "framework/window/backend.hpp"

namespace fw {

// Serves the scheme's requests through `serve`, which must outlive the context, and
// marks the scheme secure and CORS-enabled so its pages are secure contexts that can
// load module scripts.
void register_local_scheme(WebKitWebContext* context, const std::string& scheme, const WindowEvents& events);

}  // namespace fw
