#pragma once
// What the bench's bare WebKitGTK program prints, and the benchmarks look for.

#include <string_view>

namespace zelv::bench {

// Printed when the page's load has finished.
inline constexpr std::string_view bare_page_loaded_line = "bare page loaded";
// Printed before the IPC loop's results, as JSON on the rest of the line.
inline constexpr std::string_view bare_ipc_result_prefix = "bare ipc result ";

}  // namespace zelv::bench
