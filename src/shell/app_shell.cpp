/*
 * Runs a GTK window around one web view and carries traffic between its page and the program.
 * run_shell builds an App that the signal callbacks reach through their data pointer, then enters
 * the main loop. Requests for the application's scheme go through on_scheme_request to the
 * embedded files. A script message goes through on_script_message to the builder's handler, and
 * its answer comes back through responder, deliver and delivered, possibly from another thread.
 * WebKit and GTK objects belong to the main thread, so answers are queued to the main context.
 */
#include "shell/app_shell.h"

#include <malloc.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "core/command_line.h"
#include "shell/asset_server.h"
#include "shell/bridge.h"
#include "shell/web_settings.h"

namespace zpk::shell {

// Shared state of the callbacks below, allocated once in run_shell and never deleted. `context` is
// borrowed, which is why the caller's ShellContext must outlive the shell; `view` and `window`
// stay null until run_shell creates them, in that order.
struct App {
  ShellBuilder builder;
  const ShellContext* context = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

// Also gives nullptr while the window has not been created yet, whatever the label.
GtkWindow* window_by_label(App& app, std::string_view label) {
  if (!app.window || label != app.context->window.label) return nullptr;
  return GTK_WINDOW(app.window);
}

namespace {

// Besides automation, this switches on the violation recorder in the injected script and the
// developer settings of the web view.
constexpr bool kTestBuild =
#ifdef ZPK_TEST_BUILD
    true;
#else
    false;
#endif

// Test builds only: whether the program was started by WebKitWebDriver, which passes the
// arguments of its capabilities ("--automation" by our end-to-end test).
bool started_for_automation() {
  if constexpr (!kTestBuild) return false;
  const auto args = own_command_line();
  // The first argument is the program's own name and is skipped; the size test comes first because
  // begin() + 1 is not valid on an empty list.
  return args.size() > 1 && std::find(args.begin() + 1, args.end(), "--automation") != args.end();
}

// ---- the embedded files ---------------------------------------------------------------------

void finish(WebKitURISchemeRequest* request, const App& app, guint status, const char* reason,
            std::string body, std::string_view mime) {
  // Read before the move below, which leaves `body` without its contents.
  const gsize size = body.size();
  // The bytes are not copied again: the string moves to the heap, the GBytes points into it, and
  // its free function deletes the string once the last reader has let go.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes, and later the response holds one to the
  // stream, so each local reference is dropped as soon as it has been passed on.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, reason);
  // A string_view need not end in a NUL, which the C functions require, hence the copy; the policy
  // below is copied for the same reason.
  const std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string policy(app.context->content_security_policy);
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  // The headers replace the response's own: without a Content-Type among them, "nosniff" makes
  // WebKit drop the style sheet.
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Answers every request, a 404 included, so that no load is left hanging. A URI outside the origin
// gets the same 404 as an unknown path, and so does a file that fails to decompress.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const App& app = *static_cast<const App*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<Asset> asset;
  if (uri && path && in_app_origin(uri)) asset = serve(app.context->files, path);
  if (!asset) {
    finish(request, app, 404, "Not Found", "Not found", "text/plain");
    return;
  }
  finish(request, app, 200, "OK", std::move(asset->body), asset->mime_type);
}

// ---- the bridge -----------------------------------------------------------------------------

// The reply of one message. WebKit objects are only touched on the main thread: answers are
// handed there, and the last reference is dropped there.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  // Set by the first answer; test_and_set is atomic, so of two threads answering together exactly
  // one gets through.
  std::atomic_flag answered;

  // Takes a reference on both objects, because the answer may come long after the signal handler
  // that received them has returned.
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  // May run on whichever thread drops the last shared_ptr, so it does not release anything itself.
  // The two pointers are copied into Refs, since this object is gone by the time the idle callback
  // runs on the main thread.
  ~PendingReply() {
    struct Refs {
      WebKitScriptMessageReply* reply;
      JSCContext* js;
    };
    g_idle_add(
        [](gpointer p) -> gboolean {
          auto* refs = static_cast<Refs*>(p);
          webkit_script_message_reply_unref(refs->reply);
          g_object_unref(refs->js);
          delete refs;
          return G_SOURCE_REMOVE;
        },
        new Refs{reply, js});
  }
  // A copy would release the same two references a second time.
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
};

// 1 MiB, or 1,048,576 bytes. The comparison in delivered is strict, so an answer of exactly that
// size does not trigger a trim.
constexpr std::size_t kLargeAnswer = std::size_t{1} << 20;

// One answer on its way to the main thread. Its share in `pending` keeps the reply and the script
// context alive until deliver has used them.
struct Delivery {
  std::shared_ptr<PendingReply> pending;
  std::string text;
};

// Runs on the main thread and leaves `data` alone: delivered, registered as the destroy notify,
// frees it afterwards. G_SOURCE_REMOVE makes it run once.
gboolean deliver(gpointer data) {
  const Delivery& d = *static_cast<Delivery*>(data);
  JSCValue* value = jsc_value_new_string(d.pending->js, d.text.c_str());
  webkit_script_message_reply_return_value(d.pending->reply, value);
  g_object_unref(value);
  return G_SOURCE_REMOVE;
}

// A large answer (a snapshot's icons) was built on the worker threads, each allocating from an
// arena of its own; freed, those pages stay with the arenas for later use. Once the answer itself
// is freed too, they are handed back, or the process keeps tens of MiB it no longer needs once
// the icons are shown.
void delivered(gpointer data) {
  auto* d = static_cast<Delivery*>(data);
  // The size has to be read before the delete, and the trim has to follow it, so that the answer's
  // own memory can be returned too.
  const bool large = d->text.size() > kLargeAnswer;
  delete d;
  if (large) malloc_trim(0);
}

// Copies of the returned function share one PendingReply and therefore one answered flag. The
// envelope text is built on the calling thread, which keeps the work of serializing a large answer
// off the main thread when a worker answers. A null context means the default one, which gtk_main
// runs; a call made on the thread that owns it delivers at once.
std::function<void(Outcome)> responder(std::shared_ptr<PendingReply> pending) {
  return [pending = std::move(pending)](Outcome outcome) {
    if (pending->answered.test_and_set()) return;
    auto* delivery = new Delivery{pending, reply_envelope(outcome)};
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver, delivery, delivered);
  };
}

// Each path answers or leaves that to the handler, and returns TRUE to tell WebKit that the reply
// is taken care of, even if it comes later.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  App& app = *static_cast<App*>(data);
  // Made before any check, so that every refusal below can use it.
  auto respond = responder(std::make_shared<PendingReply>(reply, jsc_value_get_context(value)));
  const char* page = webkit_web_view_get_uri(app.view);
  if (!page || !in_app_origin(page)) {
    respond(Refusal{"Refused: the page is not the application's"});
    return TRUE;
  }
  // The injected script posts JSON text, so any other kind of value did not come through its
  // invoke function.
  if (!jsc_value_is_string(value)) {
    respond(Refusal{"Malformed invocation: not a JSON object"});
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  auto message = parse_message(text ? std::string_view(text) : std::string_view());
  g_free(text);
  if (!message) {
    respond(message.error());
    return TRUE;
  }
  // The invocation gets a copy of `respond`; the local one stays usable for the refusals below,
  // whatever the handler does with its own.
  Invocation invocation{
      .name = std::move(message->name), .args = std::move(message->args), .respond = respond};
  bool handled = false;
  try {
    handled = app.builder.handler(invocation);
  } catch (...) {
    // If the handler had already answered before it threw, the answered flag discards this
    // refusal.
    respond(Refusal{"Command " + invocation.name + " failed"});
    return TRUE;
  }
  if (!handled) respond(unknown_command(invocation.name));
  return TRUE;
}

// ---- navigation -----------------------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves the decision to WebKit's default handling; TRUE says that it has been made here,
  // so each ignore is paired with TRUE.
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && in_app_origin(uri)) return FALSE;  // the default: go ahead
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);  // nothing is ever downloaded
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// ---- automation (test builds) ---------------------------------------------------------------

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // Hands the session the window's existing view instead of creating one, so a test drives the
  // same page a user would see.
  return static_cast<App*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  App& app = *static_cast<App*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app.context->product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

// ---- building -------------------------------------------------------------------------------

WebKitWebView* make_view(App& app, WebKitWebContext* web, bool automation) {
  // The script and the message handler are attached to the content manager before the view exists,
  // so the first page already finds the bridge.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = bridge_script(kTestBuild);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  // Connected before the handler is registered, so that no message can arrive without a receiver.
  g_signal_connect(content, "script-message-with-reply-received", G_CALLBACK(on_script_message),
                   &app);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler,
                                                                         nullptr);

  WebKitSettings* settings = new_web_settings(kTestBuild);
  // The context, the content manager and the automation flag can only be set at construction,
  // hence g_object_new with properties.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", automation, nullptr));
  // The view keeps its own references to both.
  g_object_unref(content);
  g_object_unref(settings);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  return view;
}

}  // namespace

std::expected<void, std::string> run_shell(ShellBuilder builder, const ShellContext& context) {
  // Unlike gtk_init, this reports a missing display instead of ending the process, which lets the
  // caller get a reason.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  // Set before the window is created, because GTK 3 takes the window's application id on Wayland
  // from the program name.
  g_set_prgname(context.application_id.c_str());
  g_set_application_name(context.product_name.c_str());

  // Lives as long as the process: the process ends without clean-up.
  App& app = *new App{.builder = std::move(builder), .context = &context};
  const bool automation = started_for_automation();

  WebKitWebContext* web = webkit_web_context_get_default();
  const std::string scheme(kAppScheme);
  // The scheme must be known, and marked secure, before the start page is loaded from it below.
  webkit_web_context_register_uri_scheme(web, scheme.c_str(), on_scheme_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (automation) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), &app);
  }

  app.view = make_view(app, web, automation);
  const WindowSettings& settings = context.window;
  // Asked of the view rather than the window, so the minimum applies to the inner size without
  // decorations.
  gtk_widget_set_size_request(GTK_WIDGET(app.view), settings.min_width, settings.min_height);

  app.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(app.window);
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, settings.width, settings.height);
  // Four bytes per pixel: a size of 32 needs exactly 32 * 32 * 4 = 4096 bytes. The cast comes
  // first so the product is not computed in int. Any mismatch leaves the window without this icon,
  // since the pixbuf would read past the data.
  if (context.icon.size > 0 &&
      context.icon.rgba.size() ==
          static_cast<std::size_t>(context.icon.size) * context.icon.size * 4) {
    // The pixbuf borrows the pixels without copying them, another reason why the context must
    // outlive the shell. A row is size * 4 bytes long, without padding.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(context.icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE,
                                               8, context.icon.size, context.icon.size,
                                               context.icon.size * 4, nullptr, nullptr);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(app.window), GTK_WIDGET(app.view));
  // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
  // _exit skips destructors and exit handlers.
  g_signal_connect(app.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { _exit(0); }),
                   nullptr);
  gtk_widget_show_all(app.window);

  // Runs before the page is loaded, so whatever it prepares is in place when the first message
  // arrives. An empty function would throw when called, hence the test.
  if (app.builder.setup) app.builder.setup(app);
  webkit_web_view_load_uri(app.view, settings.start_url.c_str());
  gtk_main();
  _exit(0);
}

}  // namespace zpk::shell
