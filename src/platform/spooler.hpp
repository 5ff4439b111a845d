#pragma once
// The system's print spooler: the directory of its printers, and one printer with
// one RAW job on it. On this platform the spooler is CUPS.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/base/result.hpp"

namespace zelv::platform {

// One printer as the spooler's directory lists it; a text the spooler has not set
// is empty.
struct SpoolerPrinterEntry {
    std::string name;
    std::string port_name;    // Where its jobs go: the device URI.
    std::string driver_name;  // Its make and model.
    std::string comment;      // Its description text.
};

class SpoolerDirectory {
public:
    virtual ~SpoolerDirectory() = default;

    // Every installed printer in the spooler's order, never one only found on the
    // network. The failure text is the spooler's message and, in parentheses, its
    // status name, or why it could not be reached.
    virtual fw::Result<std::vector<SpoolerPrinterEntry>> printers() = 0;
    // The name of the user's default printer; none when there is no default or it
    // cannot be learnt.
    virtual std::optional<std::string> default_printer() = 0;
};

// The spooler of this system, reached afresh on every call.
SpoolerDirectory& system_spooler_directory();

// The steps of one job are the spooler's own: open the printer, start a document
// (the job), start its data, write, end.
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
