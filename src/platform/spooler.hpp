#pragma once
// One printer of the system's print spooler with one RAW job on it. The steps are
// the spooler's own: open the printer, start a document (the job), start its data,
// write, end. On this platform the spooler is CUPS.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "framework/base/result.hpp"

namespace zelv::platform {

class SpoolerPrinter {
public:
    // Opens the destination `name`. The failure text says why: the spooler's message
    // and, in parentheses, its status name, or why the spooler could not be reached.
    static fw::Result<std::unique_ptr<SpoolerPrinter>> open(const std::string& name);

    SpoolerPrinter(const SpoolerPrinter&) = delete;
    SpoolerPrinter& operator=(const SpoolerPrinter&) = delete;
    // A job that was started but not ended is cancelled, so that a half-written
    // document never prints; then the printer is closed.
    ~SpoolerPrinter();

    // Creates the job, titled `title`, for one RAW document; false when the spooler
    // refuses (the job id would be 0).
    bool start_raw_document(const std::string& title);
    // Opens the document's data stream; false when the spooler refuses.
    bool start_page();
    // Sends `bytes` into the document: how many the spooler took, or none when it
    // failed.
    std::optional<std::size_t> write(std::span<const std::uint8_t> bytes);
    // Ends the data and the job, which the spooler then prints.
    void end_document();

private:
    struct State;
    explicit SpoolerPrinter(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

}  // namespace zelv::platform
