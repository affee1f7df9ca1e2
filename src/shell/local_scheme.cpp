/*
 * Answers requests on the zavo scheme. A URL whose host is kLocalHost and that names no port is
 * looked up in the embedded assets with the context's CSP and answered 200 with the asset's body
 * and headers. Every other URL fails as not found.
 */
#include <libsoup/soup.h>

#include "common/url.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/gtk_shell_window.hpp"

namespace zavo_crm_lib::shell {

void GtkShell::serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  auto url = parse_url(webkit_uri_scheme_request_get_uri(request));
  std::optional<ServedAsset> asset;
  if (url && url->host == kLocalHost && !url->port)
    asset = serve_asset(self->assets_, url->path, self->context_.csp);
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto size = static_cast<gint64>(asset->body.size());
  // g_bytes_new copies the body, so the stream does not depend on `asset` after this function
  // returns.
  GBytes* bytes = g_bytes_new(asset->body.data(), asset->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (asset->csp) soup_message_headers_append(headers, "Content-Security-Policy", asset->csp->c_str());
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  // The memory stream holds its own reference to the bytes, so dropping this one does not free the
  // body.
  g_bytes_unref(bytes);
}

}  // namespace zavo_crm_lib::shell
