// Any JSON value reads as a printer configuration or fails with one message; the
// checks and labels run on whatever read.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/printer/printer_config_checks.hpp"
#include "src/printer/printer_config_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = nlohmann::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (value.is_discarded())
        return 0;
    auto config = zelv::printer::read_printer_config(value);
    if (config) {
        (void)zelv::printer::validate_printer_config(*config);
        (void)zelv::printer::connection_label(*config);
        (void)zelv::printer::paper_preset_label(*config);
    }
    return 0;
}
