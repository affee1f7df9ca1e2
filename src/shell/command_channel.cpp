// The window shell's end of the command channel: calls from the top frames of its windows arrive as
// WebKit user messages sent by the page channel module, carrying the URL of the document that
// called; the shell adds the window's label, applies the permission table and hands the call to
// the dispatcher.
#include <cstring>

#include "app/call_limits.hpp"
#include "app/caller_origin.hpp"
#include "common/logging.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/gtk_shell_window.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_channel/page_channel_protocol.hpp"

namespace zavo_crm_lib::shell {

namespace {

void reply_text(WebKitUserMessage* message, const std::string& text) {
  // The reply consumes the floating message.
  webkit_user_message_send_reply(
      message, webkit_user_message_new(page_channel::kInvokeMessage, g_variant_new_string(text.c_str())));
}

void reply_json(WebKitUserMessage* message, bool ok, const Json& value) {
  Json envelope = {{"ok", ok}, {"value", value}};
  reply_text(message, envelope.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A command's reply; a record whose member order matters goes out as its own ordered text.
void reply_command(WebKitUserMessage* message, const Reply& r) {
  if (r.ordered_text.empty()) return reply_json(message, r.ok, r.value);
  reply_text(message,
             std::string(r.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"value\":") + r.ordered_text + "}");
}

}  // namespace

gboolean GtkShell::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, page_channel::kFrameOriginMessage) == 0) {
    on_frame_origin(w, message);
    return TRUE;
  }
  if (g_strcmp0(name, page_channel::kInvokeMessage) != 0) return FALSE;
  w->shell->on_call(w, message);
  return TRUE;
}

void GtkShell::on_frame_origin(Window* w, WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tbs)"))) return;
  guint64 id = 0;
  gboolean opaque = FALSE;
  const char* url = nullptr;
  g_variant_get(parameters, "(tb&s)", &id, &opaque, &url);
  if (opaque && opaque_frame_speaks_as_page(url, w->committed_uri)) {
    if (w->opaque_frames.insert(id).second)
      logger()->info("window `{}` holds a frame of an opaque origin: requests without a click need the user",
                     w->label);
  } else {
    w->opaque_frames.erase(id);
  }
}

void GtkShell::on_call(Window* w, WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) {
    reply_json(message, false, "Forbidden");
    return;
  }
  const char* name = nullptr;
  const char* args_text = nullptr;
  const char* document_url = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &args_text, &document_url);
  std::string cmd = name;

  // The caller is the document that sent the call, as the engine read it when it called: never the
  // view's current or pending URL, which already names the next page while the old one still runs.
  Caller caller;
  caller.label = w->label;
  caller.url = std::string(document_url);

  // A document of another origin than the page the view committed: a web process that claims what
  // its page is not. Refused like a call the table does not allow.
  auto allowed = claimed_origin_matches(caller.url.value(), w->committed_uri)
                     ? check_permission(cmd, caller.label, caller.url)
                     : Status(err("Command " + cmd + " not allowed by ACL"));
  if (!allowed.ok()) {
    reply_json(message, false, allowed.error());
    page_answered(caller.label, cmd, false);
    return;
  }
  const std::size_t args_bytes = std::strlen(args_text);
  if (auto too_large = arguments_too_large(cmd, args_bytes)) {
    reply_json(message, false, *too_large);
    page_answered(caller.label, cmd, false);
    return;
  }
  if (cmd == "plugin:event|listen" || cmd == "plugin:event|unlisten") {
    // An event name and a handler id: nothing that needs more than a few KB.
    auto parsed = args_bytes <= kArgumentBytesReadOnMainThread ? parse_json(args_text, 64)
                                                               : Result<Json>(err("too large"));
    Json args = parsed.ok() ? std::move(parsed.value()) : Json::object();
    auto e = args.is_object() ? args.find("event") : args.end();
    if (!args.is_object() || e == args.end() || !e->is_string()) {
      reply_json(message, false, "invalid args `event` for command `" + cmd.substr(13) + "`: expected a string");
      return;
    }
    if (cmd == "plugin:event|listen") {
      w->listened.insert(e->get<std::string>());
    } else {
      auto it = w->listened.find(e->get<std::string>());
      if (it != w->listened.end()) w->listened.erase(it);
    }
    reply_json(message, true, args.value("handler", Json(nullptr)));
    return;
  }
  if (cmd == "plugin:window|show") {
    if (w->window && !w->offscreen) gtk_widget_show_all(w->window);
    reply_json(message, true, nullptr);
    return;
  }
  if (!app_) {
    reply_json(message, false, "Command " + cmd + " not found");
    return;
  }
  g_object_ref(message);
  // The arguments stay text here: the dispatcher reads them, on a worker for task commands, so a
  // receipt's pixels never hold up the main thread.
  Call call{cmd, Json::object(), std::move(caller), app_};
  call.args_text = args_text;
  bool handled = invoke_handler(
      *app_, table_, std::move(call),
      [this, label = w->label, cmd, message](Reply r) {
        post_to_main([this, label, cmd, message, r = std::move(r)]() {
          reply_command(message, r);
          g_object_unref(message);
          page_answered(label, cmd, r.ok);
        });
      },
      [](std::function<void()> fn) { post_to_main(std::move(fn)); });
  if (!handled) {
    reply_json(message, false, "Command " + cmd + " not found");
    g_object_unref(message);
  }
}

void GtkShell::emit(const std::string& event, const Json& payload) {
  emit_text(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void GtkShell::emit_ordered(const std::string& event, const OrderedJson& payload) {
  emit_text(event, payload.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

void GtkShell::emit_text(const std::string& event, const std::string& payload) {
  std::string script =
      "window.__ZAVO_IPC__ && window.__ZAVO_IPC__.__event(" + Json(event).dump() + ", " + payload + ");";
  post_to_main([this, event, script]() {
    for (auto& [_, w] : windows_)
      if (w->view && w->listened.count(event))
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

}  // namespace zavo_crm_lib::shell
