/*
 * Reads the print spooler's entries into records and marks the one whose name matches the
 * spooler's default. It then orders them so that the default comes first and receipt-like names
 * come next. Empty driver and comment texts become absent values, and to_json writes those as
 * null.
 */
#include "src/printer/discovery_system.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "framework/base/unicode_text.hpp"

namespace zelv::printer {
namespace {

// The text names the spooler's enumeration by its Windows call on every platform.
constexpr std::string_view enumeration_failed_text = "EnumPrintersW başarısız: {}";

// A name matches on any one entry, so the repeated ones change nothing.
constexpr std::array<std::string_view, 21> receipt_name_keywords{
    "xp-",     "tm-",     "star",    "epson",   "thermal", "receipt", "pos",
    "thermal", "80mm",    "58mm",    "thermal", "thermal", "thermal", "bixolon",
    "sewoo",   "woosim",  "citizen", "rongta",  "yazici",  "yazıcı",  "termal"};

// An empty spooler text becomes none, so the JSON shows null rather than an empty string.
std::optional<std::string> unless_empty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Sort key for list_system_printers: 0 for the default, 1 for a receipt-like name, 2 for the rest.
// A default printer that is also receipt-like stays in group 0.
int system_printer_group(const SystemPrinterInfo& printer) {
    if (printer.is_default)
        return 0;
    return is_receipt_printer_name(printer.name) ? 1 : 2;
}

fw::OrderedJson text_or_null(const std::optional<std::string>& text) {
    return text ? fw::OrderedJson(*text) : fw::OrderedJson(nullptr);
}

}  // namespace

fw::OrderedJson to_json(const SystemPrinterInfo& printer) {
    fw::OrderedJson json = fw::OrderedJson::object();
    json["name"] = printer.name;
    json["portName"] = printer.port_name;
    json["driverName"] = text_or_null(printer.driver_name);
    json["description"] = text_or_null(printer.description);
    json["isDefault"] = printer.is_default;
    return json;
}

bool is_receipt_printer_name(std::string_view name) {
    // This is a plain substring search on the lowered name. "Thermal Printer" matches through
    // "thermal", and a keyword inside a longer word counts too.
    const std::string lowered = fw::to_lower_root(name);
    return std::ranges::any_of(receipt_name_keywords,
                               [&](std::string_view keyword) { return lowered.find(keyword) != std::string::npos; });
}

SystemPrinterInfo system_printer_from_info(const platform::SpoolerPrinterEntry& entry,
                                           const std::optional<std::string>& default_name) {
    return {.name = entry.name,
            .port_name = entry.port_name,
            .driver_name = unless_empty(entry.driver_name),
            .description = unless_empty(entry.comment),
            .is_default = default_name.has_value() && *default_name == entry.name};
}

fw::Result<std::vector<SystemPrinterInfo>> list_system_printers(platform::SpoolerDirectory& spooler) {
    auto entries = spooler.printers();
    if (!entries)
        return fw::fail(fmt::format(enumeration_failed_text, entries.error()));
    if (entries->empty())
        return std::vector<SystemPrinterInfo>{};
    // The default is asked for only once, and only when there are entries. The comparison is
    // exact, so a name that differs only in case is not marked default.
    const std::optional<std::string> default_name = spooler.default_printer();
    std::vector<SystemPrinterInfo> printers;
    printers.reserve(entries->size());
    for (const auto& entry : *entries)
        printers.push_back(system_printer_from_info(entry, default_name));
    // The sort is stable, so each group keeps the spooler's order. The projection ranks every
    // element through system_printer_group.
    std::ranges::stable_sort(printers, {}, system_printer_group);
    return printers;
}

fw::Result<std::vector<SystemPrinterInfo>> list_system_printers() {
    return list_system_printers(platform::system_spooler_directory());
}

}  // namespace zelv::printer
