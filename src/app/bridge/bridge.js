// The page bridge of the CRM page in the window "main": zavoNative (who the host is) and electronAPI
// (what the host can do), the F11 and Ctrl/Meta+"," keys, the offline reaction, and the inlining of
// receipt images before a receipt is sent for printing. It runs at the start of every document load
// of the top frame, before the page's own scripts, and does nothing off the CRM origin.
// The build fills in the two origins; the program fills in its native information at start-up.
(function () {
  'use strict';

  var CRM_ORIGIN;
  var API_ORIGIN;
  try {
    CRM_ORIGIN = new URL('@ZAVO_CRM_ORIGIN@').origin;
    API_ORIGIN = new URL('@ZAVO_API_ORIGIN@').origin;
  } catch (e) {
    return;
  }
  if (window.top !== window) return;
  if (location.origin !== CRM_ORIGIN) return;

  // Everything the bridge relies on is taken now, before the page can replace any of it.
  var ipc = window.__ZAVO_IPC__;
  if (!ipc || typeof ipc.invoke !== 'function') return;
  var ipcInvoke = ipc.invoke;
  var defineProperty = Object.defineProperty;
  var freeze = Object.freeze;
  var PromiseCtor = Promise;
  var StringFn = String;
  var URLCtor = URL;
  var ErrorCtor = Error;
  var parser = new DOMParser();
  var fetchFn = window.fetch.bind(window);
  var AbortControllerCtor = AbortController;
  var FileReaderCtor = FileReader;
  var setTimer = window.setTimeout.bind(window);
  var clearTimer = window.clearTimeout.bind(window);
  var storage = null;
  try {
    storage = window.localStorage;
  } catch (e) {
    storage = null;
  }

  var MAX_IMAGES = 10;
  var IMAGE_TIMEOUT_MS = 4000;
  var MAX_IMAGE_BYTES = 1000000;

  function noop() {}

  function invoke(cmd, args) {
    return ipcInvoke(cmd, args === undefined ? {} : args);
  }

  // The language the CRM page shows: its own record in local storage, else the document language.
  function shownLocale() {
    try {
      var stored = storage ? storage.getItem('crm-locale') : null;
      if (stored === 'ru' || stored === 'am' || stored === 'en') return stored;
    } catch (e) {
      // Local storage may be unavailable; the document language decides then.
    }
    var root = document.documentElement;
    var lang = StringFn((root && root.getAttribute('lang')) || '').toLowerCase();
    if (lang === 'hy') return 'am';
    if (lang === 'en') return 'en';
    return 'ru';
  }

  window.addEventListener('offline', function () {
    invoke('open_offline').then(noop, noop);
  });

  window.addEventListener(
    'keydown',
    function (event) {
      if (event.key === 'F11') {
        event.preventDefault();
        invoke('toggle_fullscreen').then(noop, noop);
        return;
      }
      if ((event.ctrlKey || event.metaKey) && event.key === ',') {
        event.preventDefault();
        invoke('open_settings', { locale: shownLocale() }).then(noop, noop);
      }
    },
    true
  );

  defineProperty(window, 'zavoNative', {
    value: freeze(__ZAVO_NATIVE__),
    writable: false,
    enumerable: false,
    configurable: false
  });

  function isObject(value) {
    return value !== null && typeof value === 'object';
  }

  function readAsDataUrl(blob) {
    return new PromiseCtor(function (resolve, reject) {
      var reader = new FileReaderCtor();
      reader.onload = function () {
        resolve(reader.result);
      };
      reader.onerror = function () {
        reject(new ErrorCtor('Invalid receipt image'));
      };
      reader.readAsDataURL(blob);
    });
  }

  // Replaces the image's source by a data URL of its content; any failure removes the image.
  function inlineImage(img) {
    var src = img.getAttribute('src') || '';
    if (src.indexOf('data:image/') === 0) return PromiseCtor.resolve();
    var timer = null;
    var download = new PromiseCtor(function (resolve) {
      var url = new URLCtor(src, CRM_ORIGIN);
      if ((url.origin !== CRM_ORIGIN && url.origin !== API_ORIGIN) || url.username || url.password) {
        throw new ErrorCtor('Unsupported image origin');
      }
      var controller = new AbortControllerCtor();
      timer = setTimer(function () {
        controller.abort();
      }, IMAGE_TIMEOUT_MS);
      resolve(fetchFn(url.href, { redirect: 'error', signal: controller.signal }));
    })
      .then(function (response) {
        if (!response.ok) throw new ErrorCtor('Image unavailable');
        var announced = response.headers.get('content-length');
        if (announced !== null && /^\s*\d+\s*$/.test(announced) && Number(announced) > MAX_IMAGE_BYTES) {
          throw new ErrorCtor('Image unavailable');
        }
        return response.blob();
      })
      .then(function (blob) {
        if (blob.size > MAX_IMAGE_BYTES || StringFn(blob.type).indexOf('image/') !== 0) {
          throw new ErrorCtor('Invalid receipt image');
        }
        return readAsDataUrl(blob);
      })
      .then(function (dataUrl) {
        img.setAttribute('src', dataUrl);
      });
    return download.then(
      function () {
        if (timer !== null) clearTimer(timer);
      },
      function () {
        if (timer !== null) clearTimer(timer);
        img.remove();
      }
    );
  }

  // The receipt with its images inlined as data URLs, as one document text.
  function receiptImages(html) {
    var doc = parser.parseFromString(StringFn(html), 'text/html');
    var images = Array.prototype.slice.call(doc.getElementsByTagName('img'));
    if (images.length > MAX_IMAGES) return PromiseCtor.reject(new ErrorCtor('Too many receipt images'));
    return PromiseCtor.all(images.map(inlineImage)).then(function () {
      return '<!doctype html>' + doc.documentElement.outerHTML;
    });
  }

  // Only the known options, each only in its known form.
  function keptOptions(options) {
    var given = isObject(options) ? options : {};
    var kept = {};
    if (given.kind === 'receipt' || given.kind === 'kitchen') kept.kind = given.kind;
    if (typeof given.jobKey === 'string') kept.jobKey = given.jobKey;
    if (given.auto === true) kept.auto = true;
    if (typeof given.label === 'string') kept.label = given.label.slice(0, 16);
    return kept;
  }

  function printReceipt(html, options) {
    var kept;
    var sent;
    try {
      kept = keptOptions(options);
      sent = receiptImages(html).then(function (document) {
        return invoke('print_receipt', { html: document, options: kept });
      });
    } catch (e) {
      sent = PromiseCtor.reject(e);
    }
    return sent.then(
      function (reply) {
        return { ok: true, skipped: isObject(reply) && reply.skipped === true };
      },
      function (error) {
        return { ok: false, error: StringFn(error) };
      }
    );
  }

  function autoPrintNote(note) {
    var given = isObject(note) ? note : {};
    var args = {
      key: given.key ? StringFn(given.key) : '',
      reason: given.reason ? StringFn(given.reason) : ''
    };
    if (typeof given.label === 'string') args.label = given.label.slice(0, 16);
    if (typeof given.detail === 'string') args.detail = given.detail.slice(0, 160);
    return invoke('auto_print_note', { note: args });
  }

  defineProperty(window, 'electronAPI', {
    value: freeze({
      printReceipt: printReceipt,
      printStatus: function () {
        return invoke('print_status');
      },
      autoPrintNote: autoPrintNote,
      openSettings: function () {
        return invoke('open_settings', { locale: shownLocale() });
      },
      getAppVersion: function () {
        return invoke('get_app_version');
      },
      toggleFullscreen: function () {
        return invoke('toggle_fullscreen');
      },
      isFullscreen: function () {
        return invoke('is_fullscreen');
      },
      openExternal: function (url) {
        return invoke('open_external', { url: StringFn(url) });
      }
    }),
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
