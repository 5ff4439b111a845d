#pragma once
// The lines of a text, for the small line-based files the product reads and writes.

#include <string_view>
#include <vector>

namespace fw {

// The lines of a text split at line feeds; a carriage return before a line feed
// belongs to the line end, and a final line feed does not start an empty line.
std::vector<std::string_view> text_lines(std::string_view text);

}  // namespace fw
