// A stand-in for the shell's page bridge, installed into the page before any page script runs. It
// answers the commands like the native side, from a scenario object given by the test, and records
// every call in window.__calls. Commands named in `scenario.hold` stay pending until the test calls
// window.__release(name, {value} | {error}). window.__emit(event, payload) sends a native event.
// `errors` refuses a command every time, `refuseOnce` only its first call.
// eslint-disable-next-line no-unused-vars
function installFakeNative(scenario) {
  const defaults = {
    printerHost: '',
    printerPort: 9100,
    printerWidthMm: 80,
    printerName: '',
    printerRaw: false,
    copies: 1,
    kitchen: {
      enabled: false,
      printerHost: '',
      printerPort: 9100,
      printerWidthMm: 80,
      printerName: '',
      printerRaw: false,
      copies: 1,
    },
    autoPrint: false,
    autoPrintReceipt: false,
    autoPrintSince: 0,
    locale: 'ru',
    autostart: false,
    closeToTray: false,
  };
  const clone = (v) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));
  const state = {
    config: Object.assign(clone(defaults), clone(scenario.config || {})),
    fullscreen: scenario.fullscreen === true,
  };
  if (scenario.config && scenario.config.kitchen) {
    state.config.kitchen = Object.assign(clone(defaults.kitchen), clone(scenario.config.kitchen));
  }
  const errors = scenario.errors || {};
  const held = {};
  const listeners = {};
  window.__calls = [];
  window.__config = () => clone(state.config);

  const privateHost = (host) =>
    /^(10\.\d+\.\d+\.\d+|192\.168\.\d+\.\d+|172\.(1[6-9]|2\d|3[01])\.\d+\.\d+)$/.test(host);

  function validatePrinter(p) {
    if (![58, 80].includes(p.printerWidthMm) || ![1, 2, 3].includes(p.copies)) return 'Invalid settings';
    if (p.printerHost === '') return null;
    if (!/^\d+\.\d+\.\d+\.\d+$/.test(p.printerHost)) return "Use the printer's local IPv4 address";
    if (!privateHost(p.printerHost) || p.printerPort === 0) return 'Only a private network printer is allowed';
    if (p.printerName !== '') return 'Choose one printer mode';
    return null;
  }

  const answers = {
    get_config: () => clone(state.config),
    get_app_version: () => scenario.version || '1.0.112',
    set_config: (args) => {
      const next = Object.assign(clone(defaults), clone(args.config));
      next.kitchen = Object.assign(clone(defaults.kitchen), clone(args.config.kitchen || {}));
      if (!['ru', 'am', 'en'].includes(next.locale)) throw 'Invalid settings';
      const problem = validatePrinter(next) || validatePrinter(next.kitchen);
      if (problem) throw problem;
      const wasOn = state.config.autoPrint || state.config.autoPrintReceipt;
      const isOn = next.autoPrint || next.autoPrintReceipt;
      next.autoPrintSince = isOn ? (wasOn ? state.config.autoPrintSince : 1764430000000) : 0;
      state.config = next;
      return clone(next);
    },
    get_printers: () => clone(scenario.printers || []),
    scan_printers: () =>
      clone(scenario.scan || { networks: ['192.168.1'], neighbours: 0, hosts: [], lastNetwork: null }),
    test_printer: () => null,
    print_receipt: () => ({ skipped: false }),
    auto_print_attempts: () => clone(scenario.attempts || []),
    check_update: () => null,
    install_update: () => null,
    open_support: () => null,
    open_settings: () => null,
    open_crm: () => {
      throw 'CRM is unreachable';
    },
    quit_app: () => null,
    is_fullscreen: () => state.fullscreen,
    toggle_fullscreen: () => {
      state.fullscreen = !state.fullscreen;
      return state.fullscreen;
    },
    receipt_data: () => clone(scenario.receipt || { html: '<p>x</p>', width: 384 }),
    finish_receipt: (args) => {
      if (args.error == null && scenario.receipt && args.width !== scenario.receipt.width) {
        throw 'Invalid receipt dimensions';
      }
      return null;
    },
  };

  const refuseOnce = Object.assign({}, scenario.refuseOnce || {});
  function answer(cmd, args) {
    if (Object.prototype.hasOwnProperty.call(errors, cmd)) return Promise.reject(errors[cmd]);
    if (Object.prototype.hasOwnProperty.call(refuseOnce, cmd)) {
      const text = refuseOnce[cmd];
      delete refuseOnce[cmd];
      return Promise.reject(text);
    }
    const body = answers[cmd];
    if (!body) return Promise.reject(`Command ${cmd} not allowed by ACL`);
    try {
      return Promise.resolve(body(args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  window.__release = (cmd, outcome) => {
    const waiting = held[cmd] || [];
    const next = waiting.shift();
    if (!next) return false;
    if (outcome && 'error' in outcome) next.reject(outcome.error);
    else if (outcome && 'value' in outcome) next.resolve(outcome.value);
    else answer(cmd, next.args).then(next.resolve, next.reject);
    return true;
  };
  window.__pending = (cmd) => (held[cmd] || []).length;
  window.__emit = (event, payload) => {
    for (const handler of listeners[event] || []) handler(payload);
  };
  window.__setFullscreen = (on) => {
    state.fullscreen = on;
  };

  window.__ZAVO_IPC__ = {
    invoke(cmd, args) {
      const copy = clone(args === undefined ? {} : args);
      window.__calls.push({ cmd, args: copy });
      if ((scenario.hold || []).includes(cmd)) {
        return new Promise((resolve, reject) => {
          (held[cmd] = held[cmd] || []).push({ resolve, reject, args: copy });
        });
      }
      return answer(cmd, copy);
    },
    listen(event, handler) {
      window.__calls.push({ cmd: 'plugin:event|listen', args: { event } });
      if (Object.prototype.hasOwnProperty.call(errors, 'plugin:event|listen')) {
        return Promise.reject(errors['plugin:event|listen']);
      }
      (listeners[event] = listeners[event] || []).push(handler);
      return Promise.resolve(async () => {
        listeners[event] = (listeners[event] || []).filter((h) => h !== handler);
      });
    },
  };
}
