#pragma once
// The printers of the system's print spooler, the likeliest receipt printer first.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/result.hpp"
#include "framework/ipc/invoke.hpp"
#include "src/platform/spooler.hpp"

namespace zelv::printer {

struct SystemPrinterInfo {
    std::string name;
    std::string port_name;
    std::optional<std::string> driver_name;
    std::optional<std::string> description;
    bool is_default = false;
};

// {"name", "portName", "driverName", "description", "isDefault"}; an absent text is null.
fw::OrderedJson to_json(const SystemPrinterInfo& printer);

// Whether the name, lower-cased in full, holds a keyword of receipt printers.
bool is_receipt_printer_name(std::string_view name);

// One directory entry; marked default when its name equals the default's exactly.
SystemPrinterInfo system_printer_from_info(const platform::SpoolerPrinterEntry& entry,
                                           const std::optional<std::string>& default_name);

// Every printer of the directory: the default first, then the receipt-like ones,
// then the rest, each group in the spooler's order. An empty directory is the empty
// list, without asking for the default.
fw::Result<std::vector<SystemPrinterInfo>> list_system_printers(platform::SpoolerDirectory& spooler);
fw::Result<std::vector<SystemPrinterInfo>> list_system_printers();

}  // namespace zelv::printer
