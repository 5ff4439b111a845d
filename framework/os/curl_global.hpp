#pragma once
// libcurl's process-wide initialisation, which is not thread-safe on its own: every
// user of curl calls this first, from whichever thread, and it runs once.

namespace fw {

void init_curl_once();

}  // namespace fw
