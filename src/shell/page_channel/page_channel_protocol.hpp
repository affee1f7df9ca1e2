// What the page side of the command channel (the web process module) and the window shell say to
// each other. Both sides include this file; it holds no code of either.
#pragma once

namespace zavo_crm_lib::shell::page_channel {

// Web process to UI process: one call. Parameters "(sss)": the command name, the arguments as JSON
// text, and the URL of the calling document. The UI answers with a message of the same name whose
// parameter "s" is the reply envelope {"ok": bool, "value": any} as JSON text.
inline constexpr const char* kInvokeMessage = "zavo:invoke";

// Web process to UI process, no answer: a frame inside the page has a document of an opaque origin
// (a sandboxed frame, a sandboxed srcdoc), or no longer has. Parameters "(tbs)": the frame's id,
// whether its document's origin is opaque, and its document's URL. Such a document's requests carry
// a Referer of the page's own origin, so the UI process must not take that Referer for the page's.
inline constexpr const char* kFrameOriginMessage = "zavo:frame-origin";

// The envelope a call settles with when no reply could be had (the window went away).
inline constexpr const char* kNoReplyEnvelope = R"({"ok":false,"value":"the window is gone"})";

// Evaluated in the top frame's main world as soon as its global object exists, before any page
// script. It takes the native `send(command, args, url, settle)`, keeps it in its closure where no
// page script can reach it, and defines the frozen `window.__ZAVO_IPC__`, whose calls pass the URL
// of this very document, read through the `Document.prototype.URL` getter taken now. Every built-in
// it uses is taken now, so later changes by page script to `Promise`, `Reflect`, `Map`, `Object`,
// `JSON`, `Document.prototype` or the document itself do not reach it.
inline constexpr const char* kInstallScript = R"JS((function (send) {
  'use strict';
  var PromiseCtor = Promise;
  var toText = String;
  var apply = Reflect.apply;
  var freeze = Object.freeze;
  var define = Object.defineProperty;
  var urlGetter = Object.getOwnPropertyDescriptor(Document.prototype, 'URL').get;
  var doc = document;
  var MapCtor = Map;
  var mapSet = Map.prototype.set;
  var mapDelete = Map.prototype.delete;
  var mapForEach = Map.prototype.forEach;
  var listeners = new MapCtor();
  var nextId = 1;
  function documentUrl() { return apply(urlGetter, doc, []); }
  function invoke(cmd, args) {
    var command = toText(cmd);
    var payload = args === undefined ? {} : args;
    return new PromiseCtor(function (resolve, reject) {
      send(command, payload, documentUrl(), function (reply) {
        if (reply.ok === true) resolve(reply.value);
        else reject(reply.value);
      });
    });
  }
  function listen(event, handler) {
    var id = nextId++;
    var name = toText(event);
    return invoke('plugin:event|listen', { event: name, handler: id }).then(function () {
      apply(mapSet, listeners, [id, { event: name, handler: handler }]);
      return function () {
        apply(mapDelete, listeners, [id]);
        return invoke('plugin:event|unlisten', { event: name, eventId: id });
      };
    });
  }
  function deliver(event, payload) {
    apply(mapForEach, listeners, [function (l) {
      if (l.event === event) {
        try { l.handler(payload); } catch (e) { setTimeout(function () { throw e; }); }
      }
    }]);
  }
  define(window, '__ZAVO_IPC__', {
    value: freeze({ invoke: invoke, listen: listen, __event: deliver }),
    writable: false, configurable: false, enumerable: false
  });
}))JS";

}  // namespace zavo_crm_lib::shell::page_channel
