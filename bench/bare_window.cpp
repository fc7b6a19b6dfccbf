// A bare GTK + WebKit window showing the front end's sign-in card, beside which window_bench.py
// measures the program's start. It is started as the program is (no arguments, the same
// environment) and makes its window with the program's settings: the application's identity
// (which names WebKit's folders), the window of app::build_context at the size given there, a
// web view with the program's WebKit settings (shell/web_settings.h), and the front end's own
// built files served from the application's origin. The page's commands before the card are
// answered by a page script, as the program answers them when nobody is signed in and no backend
// is configured (the release build of `make bench`).
//
// What it leaves out is all of the program's own work: the runtime and its threads, the
// account's HTTP client, the updater, the dispatcher and the bridge to it, the embedded files
// and their decompression (it reads the built files as they are), and the placement step (GTK
// centres the window, where the placement puts it on a screen without a window manager). Its
// start is the floor of the program's: what showing this card in this engine costs at least.
//
// Usage: bare_window (the front end's files are read from ZPK_FRONTEND_DIST, set by the build)
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app_context.h"
#include "shell/asset_server.h"  // the origin and the media types
#include "shell/web_settings.h"

namespace {

constexpr std::string_view kAnswers = R"js((() => {
  const answers = {
    host_platform: 'macos',
    auth_state: { configured: false, signedIn: false },
    auth_saved_login: null,
  };
  const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  async function invoke(command) {
    if (own(answers, command)) return answers[command];
    throw `Command ${command} not found`;
  }
  async function listen() { return () => {}; }
  Object.defineProperty(window, '__COBBLETON__', { value: Object.freeze({ invoke, listen }) });
})();
)js";

// The built file at the request's path, or a 404.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  std::ifstream file(std::string(ZPK_FRONTEND_DIST) + path, std::ios::binary);
  if (path.find("..") != std::string::npos || !file) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::string(std::istreambuf_iterator<char>(file), {});
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  const std::string mime_type(zpk::shell::mime_type_for(path));
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   mime_type.c_str());
  g_bytes_unref(bytes);
  g_object_unref(stream);
}

}  // namespace

int main() {
  auto* context = new zpk::app::AppContext();
  zpk::app::build_context(*context);
  const zpk::shell::ShellContext& shell = context->shell;
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  g_set_prgname(shell.application_id.c_str());
  g_set_application_name(shell.product_name.c_str());

  WebKitWebContext* web = webkit_web_context_get_default();
  const std::string scheme(zpk::shell::kAppScheme);
  webkit_web_context_register_uri_scheme(web, scheme.c_str(), on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script(kAnswers);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  WebKitSettings* settings = zpk::shell::new_web_settings(false);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                            "user-content-manager", content, "settings", settings,
                                            nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  const zpk::shell::WindowSettings& window_settings = shell.window;
  gtk_widget_set_size_request(GTK_WIDGET(view), window_settings.min_width,
                              window_settings.min_height);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), window_settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), window_settings.width, window_settings.height);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { _exit(0); }),
                   nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, window_settings.start_url.c_str());
  gtk_main();
  _exit(0);
}
