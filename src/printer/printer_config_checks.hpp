#pragma once
// What a print request accepts of a printer configuration, and the two short
// descriptions of it that the test page prints.

#include <optional>
#include <string>

#include "src/printer/printer_config.hpp"

namespace zelv::printer {

// None when the configuration can be printed to, else the Turkish refusal that the
// page shows. The first failing rule wins: the dot width, then the connection.
std::optional<std::string> validate_printer_config(const PrinterConfig& config);

std::string paper_preset_label(const PrinterConfig& config);
std::string connection_label(const PrinterConfig& config);

}  // namespace zelv::printer
