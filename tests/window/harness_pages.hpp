#pragma once
// Pages that the GTK harness serves under the local origin; the frame probe is also
// served by the tests' loopback server as a page of another origin.

#include <string_view>

namespace zelv::window_test {

inline constexpr std::string_view index_html = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Harness page</title>
<script type="module" src="/module.js"></script>
</head><body><p>harness</p></body></html>
)html";

// A module with a static and a dynamic import, so both kinds are proven under the scheme.
inline constexpr std::string_view module_js = R"js(import { value } from "./lib.js";
window.staticImport = value;
import("./dynamic.js").then(
  (module) => { window.dynamicImport = module.value; },
  (error) => { window.dynamicImport = "failed: " + error; });
)js";

inline constexpr std::string_view lib_js = R"js(export const value = "static import";
)js";

inline constexpr std::string_view dynamic_js = R"js(export const value = "dynamic import";
)js";

// Tries every way a frame might reach the bridge, then tells its parent what it saw.
inline constexpr std::string_view frame_probe_html = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Frame</title></head><body><script>
const call = (how) => JSON.stringify({ id: 1, cmd: "from-frame", args: { how, origin: location.origin } });
const report = {
  ipc: typeof window.__ZELV_IPC__,
  handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.fwBridge),
  deliver: typeof window.__fwDeliver,
};
try {
  window.webkit.messageHandlers.fwBridge.postMessage(call("main-world handler"));
} catch (error) {}
try {
  top.__ZELV_IPC__.invoke("from-frame", { how: "top document", origin: location.origin });
  report.topDocument = "reachable";
} catch (error) {
  report.topDocument = "blocked";
}
parent.postMessage(JSON.stringify(report), "*");
</script></body></html>
)html";

inline constexpr std::string_view foreign_page_html = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Foreign page</title></head><body><p>foreign</p></body></html>
)html";

}  // namespace zelv::window_test
