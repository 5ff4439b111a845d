#pragma once
// Reads the printer configuration that the page sends with a print request.

#include <nlohmann/json.hpp>

#include "framework/base/result.hpp"
#include "src/printer/printer_config.hpp"

namespace zelv::printer {

// Accepts the object form (members by key, undeclared ones skipped) and the array
// form (fields by position). The first failure ends the reading and is the whole
// message, even when it arose inside the connection or the custom paper.
fw::Result<PrinterConfig> read_printer_config(const nlohmann::json& value);

}  // namespace zelv::printer
