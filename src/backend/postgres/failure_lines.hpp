#pragma once
// The lines in which PostgreSQL's tools and server say why they failed. They stand after
// the start's own text, so that the user reads "No space left on device" or
// "Read-only file system" where that is the cause.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelv {

// The first line of a tool's error output that reports an error: "initdb: error: …",
// "createdb: error: …", psql's "…: ERROR: …", or a server's "FATAL: …" and "PANIC: …"
// (from its severity on, without the server's time and process). initdb's closing
// "removing data directory …" is no such line. A hint on the next line comes with it.
std::optional<std::string> tool_error_line(std::string_view output);

// The first FATAL or PANIC line of what the server wrote, from its severity on, with the
// hint of the next line.
std::optional<std::string> server_failure_line(std::string_view output);

// `text`, then each cause that is there on a line of its own.
std::string with_causes(std::string text, const std::vector<std::optional<std::string>>& causes);

}  // namespace zelv
