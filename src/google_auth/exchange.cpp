#include "src/google_auth/exchange.hpp"

#include <curl/curl.h>

#include <memory>

#include <fmt/format.h>

#include "framework/base/form_urlencoded.hpp"
#include "framework/base/utf8.hpp"
#include "framework/os/curl_global.hpp"

namespace zelv {

namespace {

constexpr std::string_view request_failed = "Token exchange isteği başarısız: {}";
constexpr std::string_view cannot_read_answer = "Token yanıtı okunamadı: {}";
constexpr std::string_view no_client = "cannot create an HTTP client";

// Long enough for a slow network, short enough that a dead provider cannot keep
// the flow's port bound for long.
constexpr long connect_timeout_seconds = 30;
constexpr long request_timeout_seconds = 60;

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

std::size_t append_to_string(char* data, std::size_t size, std::size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

}  // namespace

fw::Result<std::string> exchange_code_for_tokens(const GoogleAuthSettings& settings, const GoogleFlow& flow,
                                                 std::string_view code, std::string_view code_verifier) {
    fw::init_curl_once();
    const std::string form = fw::serialize_form_urlencoded({
        {"code", std::string(code)},
        {"client_id", settings.client_id},
        {"client_secret", settings.client_secret},
        {"redirect_uri", std::string(flow.redirect_uri)},
        {"grant_type", "authorization_code"},
        {"code_verifier", std::string(code_verifier)},
    });
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return fw::fail(fmt::format(request_failed, no_client));
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::string body;
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, settings.token_endpoint.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, form.c_str());  // Content-Type: application/x-www-form-urlencoded.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);             // 400 and above: no body is read.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);                // Off the main thread, no SIGALRM.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, request_timeout_seconds);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_to_string);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    if (settings.ca_file)
        curl_easy_setopt(handle, CURLOPT_CAINFO, settings.ca_file->c_str());
    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
        const std::string description = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result);
        return fw::fail(fmt::format(request_failed, description));
    }
    if (!fw::is_utf8(body))
        return fw::fail(fmt::format(cannot_read_answer, fw::not_utf8_text));
    return body;
}

}  // namespace zelv
