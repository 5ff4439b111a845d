/*
 * Performs one HTTPS GET as an awaitable, with libcurl's multi-socket interface driven by Asio.
 * http_get makes a Transfer on a new strand and starts it there. Through on_socket and on_timer,
 * curl then says which sockets to watch and when to wake, and the Transfer turns these into
 * descriptor waits and a steady timer whose handlers call curl_multi_socket_action. Body bytes of
 * a 2xx response go to the caller's chunk handler as they arrive. The completion is posted to the
 * awaiting task's executor and carries the status code or a failure text.
 */
#include "framework/plugins/updater/http_get.hpp"

#include <charconv>
#include <exception>
#include <functional>
#include <map>
#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "framework/base/ascii.hpp"
#include "framework/os/curl_global.hpp"
#include "framework/runtime/runtime.hpp"

namespace fw {

namespace {

// The client's own limits, so that a dead server cannot hold a download forever.
constexpr long connect_timeout_seconds = 30;
constexpr long stall_limit_seconds = 60;  // Less than one byte a second for this long ends the transfer.
// Followed redirects are capped at this count and, like the first request, limited to https.
constexpr long max_redirects = 5;

using Strand = asio::strand<asio::any_io_executor>;
using Completion = std::move_only_function<void(Result<HttpResponse>)>;

// Only 2xx counts, so on_body drops the bodies of, for example, 301 or 404 responses.
bool is_success(long status) { return status >= 200 && status <= 299; }

// The value of a header line of the given lower-case name, without surrounding blanks.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
    // The line must be longer than the name and have ':' right after it, so "Content-Length: 12"
    // matches while "content-lengthx: 12" or a bare "content-length" does not; the name compares
    // ignoring ASCII case.
    if (line.size() <= name.size() || line[name.size()] != ':' || !ascii_equals_ignoring_case(line.substr(0, name.size()), name))
        return std::nullopt;
    auto value = line.substr(name.size() + 1);
    constexpr std::string_view blanks = " \t\r\n";
    value.remove_prefix(std::min(value.find_first_not_of(blanks), value.size()));
    // For example, " 42\r\n" becomes "42". An all-blank value is already empty here, so
    // find_last_not_of gives npos, npos + 1 wraps to 0, and nothing more is removed.
    value.remove_suffix(value.size() - (value.find_last_not_of(blanks) + 1));
    return value;
}

// The announced size, when the header is an unsigned decimal number.
std::optional<std::uint64_t> unsigned_decimal(std::string_view value) {
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // An empty value, a sign, trailing text such as "12abc", or a number beyond 64 bits gives no
    // size; "42" gives 42.
    if (value.empty() || error != std::errc() || end != value.data() + value.size())
        return std::nullopt;
    return number;
}

// A socket that curl asked to watch, as an Asio descriptor that does not own it:
// curl opens and closes its sockets itself.
struct WatchedSocket {
    WatchedSocket(const Strand& strand, curl_socket_t fd) : descriptor(strand, fd), fd(fd) {}
    asio::posix::stream_descriptor descriptor;
    curl_socket_t fd;
    // The CURL_POLL_* bits curl asked for most recently; a finished wait is re-armed only for bits
    // that are still set.
    int wanted = CURL_POLL_NONE;
    // Set while a wait in that direction is outstanding, so arm never starts a second one.
    bool read_pending = false;
    bool write_pending = false;
    // Set once curl drops the socket or the transfer detaches; handlers that are still pending
    // then do nothing.
    bool removed = false;
};

// One request: owns the multi handle, the easy handle and the header list, and hands its result to
// m_done at most once. Every pending wait holds a shared_ptr to it, so it lives until the last
// wait has run.
class Transfer : public std::enable_shared_from_this<Transfer> {
public:
    Transfer(Strand strand, HttpGet request, BodyChunkHandler on_chunk, Completion done)
        : m_strand(std::move(strand)), m_timer(m_strand), m_request(std::move(request)),
          m_on_chunk(std::move(on_chunk)), m_done(std::move(done)) {}

    ~Transfer() {
        // Set first so that socket and timer callbacks curl makes during removal and cleanup
        // register nothing new, since shared_from_this is no longer usable here.
        m_closing = true;
        detach();
        if (m_easy)
            curl_easy_cleanup(m_easy);
        if (m_multi)
            curl_multi_cleanup(m_multi);
        if (m_headers)
            curl_slist_free_all(m_headers);
    }

    // On the strand.
    void start() {
        // A failed configure finishes at once with its failure; any handles made so far are freed
        // by the destructor.
        if (auto status = configure(); !status)
            return finish(std::move(status).take_failure());
        // Set before adding, so detach removes the easy handle even if the transfer ends during
        // this call.
        m_added = true;
        curl_multi_add_handle(m_multi, m_easy);  // Asks for a timer, which starts the transfer.
    }

private:
    Status configure() {
        init_curl_once();
        m_multi = curl_multi_init();
        m_easy = curl_easy_init();
        if (!m_multi || !m_easy)
            return fail("the HTTP client could not be created");
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &Transfer::on_socket);
        // The callbacks get the raw this pointer; the handlers that call into curl each hold a
        // shared_ptr to the transfer.
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &Transfer::on_timer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);

        m_accept = "Accept: " + m_request.accept;
        m_headers = curl_slist_append(nullptr, m_accept.c_str());
        curl_easy_setopt(m_easy, CURLOPT_URL, m_request.url.c_str());
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_easy, CURLOPT_USERAGENT, m_request.user_agent.c_str());
        // The first request and every redirect are limited to https, so a redirect to http fails
        // rather than being followed.
        curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, max_redirects);
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
        // With a limit of 1 byte per second over 60 seconds, a transfer that averages below that
        // rate for a whole minute is aborted.
        curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME, stall_limit_seconds);
        // curl writes its detailed message here, and failure_detail prefers it to the generic text
        // for the code.
        curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_error);
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
        // Without ca_file, curl's default certificate store is used.
        if (m_request.ca_file)
            curl_easy_setopt(m_easy, CURLOPT_CAINFO, m_request.ca_file->c_str());
        return ok();
    }

    // Trampolines that pass curl's calls back to the object given as data; returning 0 tells curl
    // the callback succeeded.
    static int on_socket(CURL*, curl_socket_t fd, int what, void* data, void*) {
        static_cast<Transfer*>(data)->watch(fd, what);
        return 0;
    }

    static int on_timer(CURLM*, long timeout_ms, void* data) {
        static_cast<Transfer*>(data)->set_timer(timeout_ms);
        return 0;
    }

    static std::size_t on_header(char* text, std::size_t size, std::size_t count, void* data) {
        auto* self = static_cast<Transfer*>(data);
        std::string_view line(text, size * count);
        // m_total follows only the latest response's Content-Length: a new status line clears it,
        // so a redirect's length never reaches the chunk handler.
        if (line.starts_with("HTTP/"))
            self->m_total.reset();  // A new response, after a redirect or an interim answer.
        else if (auto value = header_value(line, "content-length"))
            self->m_total = unsigned_decimal(*value);
        return size * count;
    }

    static std::size_t on_body(char* bytes, std::size_t size, std::size_t count, void* data) {
        auto* self = static_cast<Transfer*>(data);
        long status = 0;
        // The status is read for each chunk. Bodies of redirects and error responses are reported
        // to curl as taken, so the transfer goes on, but they never reach the handler.
        curl_easy_getinfo(self->m_easy, CURLINFO_RESPONSE_CODE, &status);
        std::span chunk(reinterpret_cast<const std::uint8_t*>(bytes), size * count);
        if (!is_success(status))
            return chunk.size();
        // Nothing may unwind through curl's C frames: the transfer ends with the
        // exception's text instead.
        try {
            if (self->m_on_chunk) {
                // The handler gets the chunk together with the announced total, which is empty
                // when no usable length was sent.
                if (auto taken = self->m_on_chunk(chunk, self->m_total); !taken) {
                    self->m_body_failure = taken.error();
                    return 0;  // Fewer bytes than given: curl ends the transfer with a write error.
                }
            }
        } catch (...) {
            self->m_body_failure = escaped_exception_text(std::current_exception());
            return 0;
        }
        return chunk.size();
    }

    void watch(curl_socket_t fd, int what) {
        auto found = m_sockets.find(fd);
        // REMOVE is honoured even while closing or finished, so no map entry outlives curl's
        // socket; new interest is ignored then.
        if (what == CURL_POLL_REMOVE) {
            if (found != m_sockets.end()) {
                found->second->removed = true;
                found->second->descriptor.release();  // Ends its waits; curl closes the socket.
                m_sockets.erase(found);
            }
            return;
        }
        if (m_closing || m_finished)
            return;
        if (found == m_sockets.end())
            found = m_sockets.emplace(fd, std::make_shared<WatchedSocket>(m_strand, fd)).first;
        found->second->wanted = what;
        arm(found->second);
    }

    // Starts a wait for each direction curl wants that has none yet.
    void arm(const std::shared_ptr<WatchedSocket>& socket) {
        if (socket->removed || m_finished)
            return;
        // Each wait holds both the transfer and the socket until its handler runs, including after
        // a release aborts it.
        auto self = shared_from_this();
        if ((socket->wanted & CURL_POLL_IN) && !socket->read_pending) {
            socket->read_pending = true;
            socket->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                          [self, socket](const std::error_code& error) {
                                              socket->read_pending = false;
                                              self->ready(socket, error, CURL_POLL_IN, CURL_CSELECT_IN);
                                          });
        }
        if ((socket->wanted & CURL_POLL_OUT) && !socket->write_pending) {
            socket->write_pending = true;
            socket->descriptor.async_wait(asio::posix::stream_descriptor::wait_write,
                                          [self, socket](const std::error_code& error) {
                                              socket->write_pending = false;
                                              self->ready(socket, error, CURL_POLL_OUT, CURL_CSELECT_OUT);
                                          });
        }
    }

    void ready(const std::shared_ptr<WatchedSocket>& socket, const std::error_code& error, int direction,
               int event) {
        // A wait that fires after curl dropped the socket, after the transfer ended, or for a
        // direction curl no longer wants is ignored. A wait error is passed to curl as
        // CURL_CSELECT_ERR.
        if (socket->removed || m_finished || !(socket->wanted & direction))
            return;
        act(socket->fd, error ? CURL_CSELECT_ERR : event);
        // Re-arms only if curl still wants this direction and no wait in it is pending.
        arm(socket);
    }

    void set_timer(long timeout_ms) {
        // curl asks with -1 to drop the timer.
        if (timeout_ms < 0) {
            m_timer.cancel();
            return;
        }
        if (m_closing || m_finished)
            return;
        // A timeout of 0 still becomes a timer wait, so the action runs from a handler rather than
        // inside curl's own callback. expires_after cancels the earlier wait, whose handler then
        // sees an error and does nothing.
        m_timer.expires_after(std::chrono::milliseconds(timeout_ms));
        m_timer.async_wait([self = shared_from_this()](const std::error_code& error) {
            if (!error)
                self->act(CURL_SOCKET_TIMEOUT, 0);
        });
    }

    void act(curl_socket_t fd, int events) {
        if (m_finished)
            return;
        int running = 0;
        // Drives curl for one socket event or timeout, then reads its messages; with one easy
        // handle, the first DONE message ends the transfer.
        curl_multi_socket_action(m_multi, fd, events, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left))
            if (message->msg == CURLMSG_DONE)
                return complete(message->data.result);
    }

    // What ended the transfer: the body's intake, else curl's own words.
    std::string failure_detail(CURLcode code) const {
        // For example, a chunk handler that fails with "disk full" gives "the request to URL
        // failed: disk full" rather than curl's write-error text.
        if (m_body_failure)
            return *m_body_failure;
        return m_error[0] != '\0' ? m_error : curl_easy_strerror(code);
    }

    void complete(CURLcode code) {
        // Only a curl-level failure fails here; a completed request with status 404 is returned as
        // a response, and the caller checks its status.
        if (code != CURLE_OK) {
            return finish(fail(fmt::format("the request to {} failed: {}", m_request.url, failure_detail(code))));
        }
        HttpResponse response;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &response.status);
        finish(std::move(response));
    }

    // Stops every wait, so that the pending handlers let go of the transfer.
    void detach() {
        // Removing the easy handle and releasing every remaining descriptor aborts all waits; the
        // timer is cancelled too, so each pending handler runs once, does nothing, and lets go of
        // the transfer.
        if (m_added)
            curl_multi_remove_handle(m_multi, m_easy);
        m_added = false;
        for (auto& [fd, socket] : m_sockets) {
            socket->removed = true;
            socket->descriptor.release();
        }
        m_sockets.clear();
        m_timer.cancel();
    }

    void finish(Result<HttpResponse> result) {
        // m_finished is set first so that act, ready and arm do nothing more; m_done is moved to a
        // local before the call, so the transfer no longer holds it.
        m_finished = true;
        detach();
        auto done = std::move(m_done);
        done(std::move(result));
    }

    Strand m_strand;
    asio::steady_timer m_timer;
    HttpGet m_request;
    BodyChunkHandler m_on_chunk;
    Completion m_done;
    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    curl_slist* m_headers = nullptr;
    std::string m_accept;
    // Zeroed, so that a leading NUL means curl left no message.
    char m_error[CURL_ERROR_SIZE] = {};
    std::map<curl_socket_t, std::shared_ptr<WatchedSocket>> m_sockets;
    // The Content-Length of the current response; empty when absent, malformed, or cleared by a
    // new status line.
    std::optional<std::uint64_t> m_total;
    std::optional<std::string> m_body_failure;  // What broke off the body's intake.
    // Whether the easy handle is in the multi handle, so detach removes it only once.
    bool m_added = false;
    bool m_finished = false;
    bool m_closing = false;
};

}  // namespace

asio::awaitable<Result<HttpResponse>> http_get(const asio::any_io_executor& executor, const HttpGet& request,
                                               const BodyChunkHandler& on_chunk) {
    // start is stored in the awaitable and runs when it is awaited below, while the coroutine's
    // reference parameters are still in scope; request and on_chunk are copied into the Transfer
    // there.
    auto start = [&executor, &request, &on_chunk](auto handler) {
        // The awaiting task resumes on its own executor, outside curl's call stack.
        auto resume_on = asio::get_associated_executor(handler, executor);
        Completion done = [handler = std::move(handler), resume_on](Result<HttpResponse> result) mutable {
            asio::post(resume_on, [handler = std::move(handler), result = std::move(result)]() mutable {
                std::move(handler)(std::move(result));
            });
        };
        // Each transfer gets its own strand over the given executor, so its curl calls and
        // handlers never run at the same time, even on a multi-threaded pool.
        auto strand = asio::make_strand(executor);
        auto transfer = std::make_shared<Transfer>(strand, request, on_chunk, std::move(done));
        // After this lambda, the transfer is reachable only through the waits that start arms;
        // once none remain, it is destroyed.
        asio::dispatch(strand, [transfer] { transfer->start(); });
    };
    auto transfer = asio::async_initiate<const asio::use_awaitable_t<>&, void(Result<HttpResponse>)>(
        std::move(start), asio::use_awaitable);
    co_return co_await std::move(transfer);
}

}  // namespace fw
