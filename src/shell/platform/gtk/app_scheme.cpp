#include "shell/platform/gtk/app_scheme.hpp"

#include <string>
#include <string_view>

#include "shell/platform/gtk/gobject_ptr.hpp"

namespace halvora::shell::gtk {
namespace {

// Sent with every page of the app scheme. The pages render model output (Markdown,
// diagrams, math), so no script but the app's own may run: no inline or injected
// script, no eval, no plugins, and no frame at all (the bridge trusts a call by the
// view's top-level address). Inline styles stay: the diagram and math libraries set
// them. Connections go anywhere (providers are the user's choice).
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; object-src 'none'; frame-src 'none'; "
    "child-src 'none'; frame-ancestors 'none'; worker-src 'self' blob:; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' data: blob:; "
    "connect-src * 'self' data: blob:; base-uri 'self'; form-action 'none'";

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetResolver*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<Asset> asset = *assets ? (*assets)(path ? path : "/") : std::nullopt;
  if (!asset) {
    GPtr<GError> error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const gsize size = asset->bytes.size();
  // The response takes the decompressed bytes as they are: no second copy of each script.
  auto* owned = new std::string(std::move(asset->bytes));
  GPtr<GBytes> bytes(g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, owned));
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

bool is_app_uri(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  return u == kAppOrigin ||
         u.substr(0, std::char_traits<char>::length(kAppOrigin) + 1) == std::string(kAppOrigin) + "/";
}

std::string app_uri(const std::string& path) { return std::string(kAppOrigin) + (path.empty() ? "/" : path); }

void register_app_scheme(WebKitWebContext* context, AssetResolver assets) {
  // The context owns its copy of the resolver: views may keep it past the platform.
  webkit_web_context_register_uri_scheme(context, "app", &on_scheme_request, new AssetResolver(std::move(assets)),
                                         [](gpointer p) { delete static_cast<AssetResolver*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

}  // namespace halvora::shell::gtk
