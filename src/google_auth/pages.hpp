#pragma once
// The pages the browser shows once a redirect has brought its code: fixed UTF-8
// HTML5 documents with CR LF line ends that try to close their window after 2.5 s.

#include <string_view>

namespace zelv {

std::string_view drive_linked_page();
std::string_view signed_in_page();

}  // namespace zelv
