// The page side of the command channel, loaded by WebKit into every web process of the program.
//
// It installs `window.__ZAVO_IPC__` in the main world of each window's top frame only, when the
// frame's global object is made and before any page script runs. A call carries the command name,
// the arguments as JSON and the URL of the document whose `invoke` was called, read by the engine
// from that very document; the window shell (UI process) adds the window's label and applies the
// permission table. No secret is handed to page script: there is nothing a page could read, forge
// or replay, and sub-frames have no way to reach the channel at all.
//
// It also tells the UI process which frames inside a page hold a document of an opaque origin (a
// sandboxed frame, a sandboxed srcdoc): the engine sends the page's URL as the Referer of their
// requests, and the UI process judges requests by that Referer.
//
// This file is built into its own module and talks to the UI process only through WebKit's user
// messages, whose names and parameters are in page_channel_protocol.hpp.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include <webkit2/webkit-web-extension.h>

#include "app/call_limits.hpp"
#include "shell/page_channel/page_channel_protocol.hpp"

namespace {

using namespace zavo_crm_lib::shell::page_channel;

// What the native `send` function of one document keeps: the page that sends, weakly.
struct Sender {
  GWeakRef page;
};

void free_sender(gpointer data) {
  auto* sender = static_cast<Sender*>(data);
  g_weak_ref_clear(&sender->page);
  delete sender;
}

// Settles one call: `settle` is the call's own function in the page, which resolves or rejects its
// promise from the reply envelope {ok, value}.
void settle_with(JSCValue* settle, const char* envelope_json) {
  JSCContext* context = jsc_value_get_context(settle);
  JSCValue* envelope = jsc_value_new_from_json(context, envelope_json);
  if (!envelope) {
    jsc_context_clear_exception(context);
    envelope = jsc_value_new_from_json(context, kNoReplyEnvelope);
  }
  JSCValue* result = jsc_value_function_call(settle, JSC_TYPE_VALUE, envelope, G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(envelope);
}

// Settles one call as failed with `text`.
void settle_failure(JSCContext* context, JSCValue* settle, const std::string& text) {
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  char* quoted = jsc_value_to_json(value, 0);
  g_object_unref(value);
  std::string envelope = std::string("{\"ok\":false,\"value\":") + (quoted ? quoted : "\"\"") + "}";
  g_free(quoted);
  settle_with(settle, envelope.c_str());
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* settle = static_cast<JSCValue*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  const char* envelope = kNoReplyEnvelope;
  if (reply) {
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING))
      envelope = g_variant_get_string(parameters, nullptr);
  }
  settle_with(settle, envelope);
  if (reply) g_object_unref(reply);
  if (error) g_error_free(error);
  g_object_unref(settle);
}

// The native `send(command, args, url, settle)` of one document; only the install script's closure
// holds it, and it passes the URL its document has now.
void native_send(const char* command, JSCValue* args, const char* document_url, JSCValue* settle, gpointer data) {
  auto* sender = static_cast<Sender*>(data);
  JSCContext* context = jsc_value_get_context(settle);

  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&sender->page));
  if (!page) {
    settle_with(settle, kNoReplyEnvelope);
    return;
  }
  char* url = g_strdup(document_url);

  char* args_json = jsc_value_to_json(args, 0);
  std::string refusal;
  if (!args_json || !url) {
    // Arguments that JSON cannot carry (a cycle, a BigInt) fail the call with the engine's text.
    JSCException* exception = jsc_context_get_exception(context);
    refusal = exception ? jsc_exception_get_message(exception) : "the arguments cannot be sent";
    jsc_context_clear_exception(context);
  } else if (auto too_large = zavo_crm_lib::arguments_too_large(command ? command : "", std::strlen(args_json))) {
    // Refused here, before megabytes travel to the program.
    refusal = *too_large;
  }
  if (!refusal.empty()) {
    settle_failure(context, settle, refusal);
    g_free(args_json);
    g_free(url);
    g_object_unref(page);
    return;
  }

  WebKitUserMessage* message =
      webkit_user_message_new(kInvokeMessage, g_variant_new("(sss)", command ? command : "", args_json, url));
  g_free(args_json);
  g_free(url);
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, g_object_ref(settle));
  g_object_unref(page);
}

// The frames of one page reported to the UI process as holding an opaque document (id -> reported),
// kept on the page. A frame is watched from its first document on, so that its end is told.
struct OpaqueFrames {
  std::map<std::uint64_t, bool> opaque;
};

constexpr const char* kOpaqueFramesKey = "zavo-opaque-frames";

OpaqueFrames& opaque_frames_of(WebKitWebPage* page) {
  auto* frames = static_cast<OpaqueFrames*>(g_object_get_data(G_OBJECT(page), kOpaqueFramesKey));
  if (!frames) {
    frames = new OpaqueFrames{};
    g_object_set_data_full(G_OBJECT(page), kOpaqueFramesKey, frames,
                           +[](gpointer data) { delete static_cast<OpaqueFrames*>(data); });
  }
  return *frames;
}

void tell_frame_origin(WebKitWebPage* page, std::uint64_t frame_id, bool opaque, const std::string& url) {
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kFrameOriginMessage, g_variant_new("(tbs)", frame_id, opaque, url.c_str())),
      nullptr, nullptr, nullptr);
}

// What a watched frame's end needs to tell: its page (weakly) and its id.
struct WatchedFrame {
  GWeakRef page;
  std::uint64_t id;
};

void on_frame_gone(gpointer data, GObject*) {
  auto* watched = static_cast<WatchedFrame*>(data);
  if (auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&watched->page))) {
    auto& frames = opaque_frames_of(page);
    auto it = frames.opaque.find(watched->id);
    if (it != frames.opaque.end()) {
      if (it->second) tell_frame_origin(page, watched->id, false, "");
      frames.opaque.erase(it);
    }
    g_object_unref(page);
  }
  g_weak_ref_clear(&watched->page);
  delete watched;
}

// A string the frame's context answers for `script` before any script of its document ran.
std::string evaluate_text(JSCContext* context, const char* script) {
  JSCValue* value = jsc_context_evaluate(context, script, -1);
  std::string out;
  if (value && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    out = text ? text : "";
    g_free(text);
  }
  jsc_context_clear_exception(context);
  if (value) g_object_unref(value);
  return out;
}

// A frame inside the page has a new document: the UI process learns whether its origin is opaque
// (only changes are told).
void note_frame_origin(WebKitWebPage* page, WebKitFrame* frame, JSCContext* context) {
  // The origin of the document as the web serialises it: "null" for an opaque one.
  const bool opaque = evaluate_text(context, "self.origin") == "null";
  const std::string url = opaque ? evaluate_text(context, "document.URL") : std::string();
  const std::uint64_t id = webkit_frame_get_id(frame);
  auto& frames = opaque_frames_of(page);
  auto [it, first] = frames.opaque.try_emplace(id, false);
  if (first) {
    auto* watched = new WatchedFrame{{}, id};
    g_weak_ref_init(&watched->page, page);
    g_object_weak_ref(G_OBJECT(frame), on_frame_gone, watched);
  }
  if (it->second == opaque && !opaque) return;
  it->second = opaque;
  tell_frame_origin(page, id, opaque, url);
}

// Runs when a frame's global object is made, before any script of its document.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (world != webkit_script_world_get_default()) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!context) return;
  if (!webkit_frame_is_main_frame(frame)) {
    note_frame_origin(page, frame, context);
    g_object_unref(context);
    return;
  }

  JSCValue* install = jsc_context_evaluate(context, kInstallScript, -1);
  if (!install || !jsc_value_is_function(install)) {
    jsc_context_clear_exception(context);
    if (install) g_object_unref(install);
    g_object_unref(context);
    return;
  }

  auto* sender = new Sender{};
  g_weak_ref_init(&sender->page, page);
  JSCValue* send = jsc_value_new_function(context, nullptr, G_CALLBACK(native_send), sender, free_sender, G_TYPE_NONE,
                                          4, G_TYPE_STRING, JSC_TYPE_VALUE, G_TYPE_STRING, JSC_TYPE_VALUE);
  JSCValue* done = jsc_value_function_call(install, JSC_TYPE_VALUE, send, G_TYPE_NONE);
  jsc_context_clear_exception(context);
  if (done) g_object_unref(done);
  g_object_unref(send);
  g_object_unref(install);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
