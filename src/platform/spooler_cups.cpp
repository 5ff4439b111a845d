#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <optional>

#include <cups/cups.h>
#include <fmt/format.h>

#include "framework/os/c_text.hpp"
#include "src/platform/spooler.hpp"

namespace zelv::platform {
namespace {

constexpr int connect_timeout_ms = 30000;
constexpr std::string_view unreachable_text = "print server {} unreachable: {}";

// Our own connection to the server, not the per-thread default one: a document cut
// off mid-stream leaves its connection unusable, and this one is simply closed.
// CUPS resolves its server once per thread and keeps it for the thread's life, and
// runtime workers live as long as the shell; so every connection resolves it again,
// from the environment and client.conf as they are now.
http_t* connect_to_server() {
    cupsSetServer(nullptr);
    return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, connect_timeout_ms,
                        nullptr);
}

// CUPS's message for its last error and its status name, as "message (status)";
// the status alone when CUPS has no message beyond it.
std::string last_error_text() {
    const ipp_status_t status = cupsLastError();
    const char* status_name = ippErrorString(status);
    const char* message = cupsLastErrorString();
    if (message == nullptr || *message == '\0' || std::strcmp(message, status_name) == 0)
        return status_name;
    return fmt::format("{} ({})", message, status_name);
}

std::string unreachable_server_text() { return fmt::format(unreachable_text, cupsServer(), last_error_text()); }

// The attributes of a printer that its entry carries, each into its text.
struct EntryAttribute {
    const char* name;
    std::string SpoolerPrinterEntry::*text;
};
constexpr std::array<EntryAttribute, 4> entry_attributes{{
    {"printer-name", &SpoolerPrinterEntry::name},
    {"device-uri", &SpoolerPrinterEntry::port_name},
    {"printer-make-and-model", &SpoolerPrinterEntry::driver_name},
    {"printer-info", &SpoolerPrinterEntry::comment},
}};

// The queues installed on the server, in its order. Asked of the scheduler alone:
// the destination calls would also browse the network for printers that are not
// installed, and wait for that.
ipp_t* request_installed_printers() {
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    std::array<const char*, entry_attributes.size()> names{};
    std::ranges::transform(entry_attributes, names.begin(), &EntryAttribute::name);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(names.size()),
                  nullptr, names.data());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // Queues that the scheduler made by itself for printers it found are not installed ones.
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_ENUM, "printer-type", 0);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_ENUM, "printer-type-mask", CUPS_PRINTER_DISCOVERED);
    return request;
}

// One entry per printer group of the answer; a group without a name is no printer.
std::vector<SpoolerPrinterEntry> entries_of(ipp_t* answer) {
    std::vector<SpoolerPrinterEntry> entries;
    SpoolerPrinterEntry current;
    const auto finish = [&] {
        if (!current.name.empty())
            entries.push_back(std::move(current));
        current = {};
    };
    for (ipp_attribute_t* attribute = ippFirstAttribute(answer); attribute != nullptr;
         attribute = ippNextAttribute(answer)) {
        if (ippGetGroupTag(attribute) != IPP_TAG_PRINTER) {
            finish();
            continue;
        }
        const char* name = ippGetName(attribute);
        const char* value = ippGetString(attribute, 0, nullptr);
        for (const auto& wanted : entry_attributes)
            if (name != nullptr && value != nullptr && std::strcmp(name, wanted.name) == 0)
                current.*wanted.text = value;
    }
    finish();
    return entries;
}

class CupsDirectory final : public SpoolerDirectory {
public:
    fw::Result<std::vector<SpoolerPrinterEntry>> printers() override {
        http_t* http = connect_to_server();
        if (http == nullptr)
            return fw::fail(unreachable_server_text());
        ipp_t* answer = cupsDoRequest(http, request_installed_printers(), "/");
        const ipp_status_t status = cupsLastError();
        const std::string why = last_error_text();
        httpClose(http);
        std::vector<SpoolerPrinterEntry> entries = entries_of(answer);
        ippDelete(answer);
        // A server without printers says "not found": an empty directory, no failure.
        if (status >= IPP_STATUS_REDIRECTION_OTHER_SITE && status != IPP_STATUS_ERROR_NOT_FOUND)
            return fw::fail(why);
        return entries;
    }

    std::optional<std::string> default_printer() override {
        http_t* http = connect_to_server();
        if (http == nullptr)
            return std::nullopt;
        std::optional<std::string> name;
        if (const char* found = cupsGetDefault2(http); found != nullptr && *found != '\0')
            name = found;
        httpClose(http);
        return name;
    }
};

}  // namespace

SpoolerDirectory& system_spooler_directory() {
    static CupsDirectory directory;
    return directory;
}

struct SpoolerPrinter::State {
    std::string name;
    http_t* http = nullptr;
    int job_id = 0;
    bool job_ended = false;
};

SpoolerPrinter::SpoolerPrinter(std::unique_ptr<State> state) : m_state(std::move(state)) {}

fw::Result<std::unique_ptr<SpoolerPrinter>> SpoolerPrinter::open(const std::string& name) {
    FW_TRY(fw::refuse_nul(name));
    http_t* http = connect_to_server();
    // CUPS clobbers errno on this path; its own last error is all there is.
    if (http == nullptr)
        return fw::fail(unreachable_server_text());
    cups_dest_t* dest = cupsGetNamedDest(http, name.c_str(), nullptr);
    if (dest == nullptr) {
        std::string why = last_error_text();
        httpClose(http);
        return fw::fail(std::move(why));
    }
    cupsFreeDests(1, dest);
    auto state = std::make_unique<State>();
    state->name = name;
    state->http = http;
    return std::unique_ptr<SpoolerPrinter>(new SpoolerPrinter(std::move(state)));
}

SpoolerPrinter::~SpoolerPrinter() {
    httpClose(m_state->http);
    if (m_state->job_id == 0 || m_state->job_ended)
        return;
    if (http_t* http = connect_to_server()) {
        cupsCancelJob2(http, m_state->name.c_str(), m_state->job_id, 0);
        httpClose(http);
    }
}

bool SpoolerPrinter::start_raw_document(const std::string& title) {
    m_state->job_id = cupsCreateJob(m_state->http, m_state->name.c_str(), title.c_str(), 0, nullptr);
    return m_state->job_id != 0;
}

bool SpoolerPrinter::start_page() {
    return cupsStartDocument(m_state->http, m_state->name.c_str(), m_state->job_id, nullptr, CUPS_FORMAT_RAW, 1) ==
           HTTP_STATUS_CONTINUE;
}

std::optional<std::size_t> SpoolerPrinter::write(std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    // CUPS counts in int; larger buffers go in pieces it can count.
    while (written < bytes.size()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size() - written, INT_MAX);
        if (cupsWriteRequestData(m_state->http, reinterpret_cast<const char*>(bytes.data() + written), piece) !=
            HTTP_STATUS_CONTINUE)
            return std::nullopt;
        written += piece;
    }
    return written;
}

void SpoolerPrinter::end_document() {
    cupsFinishDocument(m_state->http, m_state->name.c_str());
    m_state->job_ended = true;
}

}  // namespace zelv::platform
