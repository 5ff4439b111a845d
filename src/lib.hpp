#pragma once

namespace zelv {

// Builds the framework with its plugins, the setup step and the dispatcher, then
// hands the main thread to the event loop; the process ends from there.
void run();

}  // namespace zelv
