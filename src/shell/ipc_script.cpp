/*
 * Makes the per-process secret and the page-side script that carries it. make_ipc_secret draws 16
 * random bytes through libsodium and writes them as hex, and ipc_script places that text between
 * two raw string pieces of the script. Each invoke from the page sends the secret, the command
 * name and the arguments as one JSON string. listen stores its handler locally only after the
 * native side has answered the listen command.
 */
#include "shell/ipc_script.hpp"

#include <sodium.h>

namespace zavo_crm_lib::shell {

std::string make_ipc_secret() {
  unsigned char bytes[16];
  // sodium_init answers below zero only on failure, and a repeat call after a success answers 1,
  // so it may be called for each secret.
  if (sodium_init() < 0) {
    // Without the random source the channel cannot be protected; an empty secret is never accepted.
    return {};
  }
  randombytes_buf(bytes, sizeof bytes);
  // Each byte takes two digits, plus the terminating NUL: 16 bytes need 33 chars.
  char hex[33];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// The secret goes unescaped into a JavaScript string literal, so it must hold no quote or
// backslash; hex digits meet that rule.
std::string ipc_script(const std::string& secret) {
  // Built-ins are captured before any page script runs, so a page cannot intercept the secret by
  // replacing them later.
  return R"JS((function () {
  if (window.top !== window) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.zavo;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var SECRET = ")JS" + secret + R"JS(";
  var listeners = new Map();
  var nextId = 1;
  function invoke(cmd, args) {
    var message;
    try {
      message = stringify({ s: SECRET, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message || e));
    }
    return post(message).then(function (text) {
      var reply = parse(text);
      if (reply.ok) return reply.value;
      throw reply.value;
    });
  }
  function listen(event, handler) {
    var id = nextId++;
    return invoke('plugin:event|listen', { event: String(event), handler: id }).then(function () {
      listeners.set(id, { event: String(event), handler: handler });
      return function () {
        listeners.delete(id);
        return invoke('plugin:event|unlisten', { event: String(event), eventId: id });
      };
    });
  }
  function deliver(event, payload) {
    listeners.forEach(function (l) {
      if (l.event === event) {
        try { l.handler(payload); } catch (e) { setTimeout(function () { throw e; }); }
      }
    });
  }
  Object.defineProperty(window, '__ZAVO_IPC__', {
    value: Object.freeze({ invoke: invoke, listen: listen, __event: deliver }),
    writable: false, configurable: false, enumerable: false
  });
})();
)JS";
}

}  // namespace zavo_crm_lib::shell
