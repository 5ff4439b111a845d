#pragma once
// Texts handed to C interfaces, which read them up to their first NUL: a text that
// holds one would reach the system cut short and name something else (another host,
// port, queue or file).

#include <string_view>

#include "framework/base/result.hpp"

namespace fw {

bool holds_nul(std::string_view text);

// Fails with the system's description of an invalid argument, "Invalid argument (os
// error 22)", when the text holds a NUL; call it before the text reaches the system.
Status refuse_nul(std::string_view text);

}  // namespace fw
