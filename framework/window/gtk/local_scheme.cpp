/*
 * Serves a WebKit custom URI scheme from the program's own assets. A request to the local host is
 * answered with what WindowEvents::serve returns for its path; anything else, or a path serve does
 * not know, gets a not-found error. register_local_scheme installs serve_request with the events'
 * address as its data and marks the scheme secure and CORS-enabled.
 */
#include "framework/window/gtk/local_scheme.hpp"

#include <string>

#include "framework/window/page_url.hpp"

namespace fw {
namespace {

constexpr const char* not_found_text = "Not found";

// Every refused request ends here, so each request is finished once, either with an error or with
// a response.
void answer_not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, not_found_text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Only the local host is ours; any other host of the scheme answers not found.
bool is_local_host(WebKitURISchemeRequest* request) {
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) {
        return false;
    }
    const char* host = g_uri_get_host(uri);
    // The host must equal local_host and carry no explicit port; any port given, e.g. :8080, is
    // refused.
    const bool local = host != nullptr && host == local_host && g_uri_get_port(uri) == -1;
    g_uri_unref(uri);
    return local;
}

void serve_request(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto& events = *static_cast<const WindowEvents*>(user_data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A missing serve callback, a missing path or another host each answer not found.
    if (!events.serve || path == nullptr || !is_local_host(request)) {
        answer_not_found(request);
        return;
    }
    std::string_view request_path = path;
    // The query is cut off and an empty path becomes /. Example: ?x=1 is served as /.
    request_path = request_path.substr(0, request_path.find('?'));
    auto asset = events.serve(request_path.empty() ? std::string_view("/") : request_path);
    if (!asset) {
        answer_not_found(request);
        return;
    }
    // g_bytes_new copies the asset, so the response does not depend on asset outliving this call.
    GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // Status 200, with the asset's media type and its exact length.
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
    webkit_uri_scheme_response_set_content_type(response, asset->media_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, const std::string& scheme, const WindowEvents& events) {
    // The address of events is the handler's data and no destroy notify is given, so events must
    // outlive the context.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_request,
                                           const_cast<WindowEvents*>(&events), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // Not registered as local: that gives the scheme's documents opaque origins, which
    // stops module scripts from loading.
}

}  // namespace fw
