#include <algorithm>
#include <climits>
#include <cstring>

#include <cups/cups.h>
#include <fmt/format.h>

#include "src/platform/spooler.hpp"

namespace zelv::platform {
namespace {

constexpr int connect_timeout_ms = 30000;
constexpr const char* unreachable_text = "print server {} unreachable: {}";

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

}  // namespace

struct SpoolerPrinter::State {
    std::string name;
    http_t* http = nullptr;
    int job_id = 0;
    bool job_ended = false;
};

SpoolerPrinter::SpoolerPrinter(std::unique_ptr<State> state) : m_state(std::move(state)) {}

fw::Result<std::unique_ptr<SpoolerPrinter>> SpoolerPrinter::open(const std::string& name) {
    http_t* http = connect_to_server();
    // CUPS clobbers errno on this path; its own last error is all there is.
    if (http == nullptr)
        return fw::fail(fmt::format(unreachable_text, cupsServer(), last_error_text()));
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
