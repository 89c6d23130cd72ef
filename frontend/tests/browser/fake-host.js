// Injected before the page's scripts: a stand-in for the shell's bridge object.
// Records every invoke, answers from window.__FAKE_CONFIG__.answers (by command name) and lets a
// test emit events with window.__FAKE__.emit(event, payload).
(function () {
  const config = window.__FAKE_CONFIG__ || {};
  const calls = [];
  const listeners = new Map();
  let nextId = 1;
  const storeKey = "__fake_keychain__";
  const keychain = JSON.parse(sessionStorage.getItem(storeKey) || "{}");
  function answer(name, args) {
    const answers = config.answers || {};
    if (Object.prototype.hasOwnProperty.call(answers, name)) {
      const a = answers[name];
      if (a && typeof a === "object" && "__error" in a) throw new Error(a.__error);
      return a;
    }
    switch (name) {
      case "plugin:keychain|get_item":
        return Object.prototype.hasOwnProperty.call(keychain, args.key) ? keychain[args.key] : null;
      case "plugin:keychain|save_item":
        keychain[args.key] = args.password;
        sessionStorage.setItem(storeKey, JSON.stringify(keychain));
        return null;
      case "plugin:keychain|remove_item":
        delete keychain[args.key];
        sessionStorage.setItem(storeKey, JSON.stringify(keychain));
        return null;
      case "plugin:sql|load":
        return args.db;
      case "plugin:sql|select":
        return [];
      case "plugin:sql|execute":
        return { rowsAffected: 0, lastInsertId: 0 };
      case "plugin:autostart|is_enabled":
        return false;
      case "get_app_version":
      case "plugin:app|version":
        return "0.1.0";
      case "get_platform":
        return "linux";
      case "plugin:event|emit":
        emit(args.event, args.payload);
        return null;
      default:
        return null;
    }
  }
  function emit(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const [id, handler] of [...set]) handler({ event, id, payload });
  }
  window.__FAKE__ = { calls, emit, keychain, listeners };
  window.__HALVORA__ = {
    label: config.label ?? "dashboard",
    invoke(name, args = {}) {
      calls.push({ name, args });
      try {
        return Promise.resolve(answer(name, args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, handler) {
      const id = nextId++;
      calls.push({ name: "plugin:event|listen", args: { event, handler: id } });
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return Promise.resolve(async () => {
        listeners.get(event)?.delete(id);
      });
    },
  };
})();
