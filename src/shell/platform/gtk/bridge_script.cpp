/*
 * Builds the JavaScript that gives a page its window.__HALVORA__ object, with the label, the token
 * and the run's start time written into a fixed text. In the page, invoke numbers a call, posts it
 * and parks its promise in pending until __settle brings an answer with the same token and number.
 * listen goes through invoke too, and files its handler under the id it gets back, where
 * __dispatch finds it. A second injection into the same page returns at once and leaves the first
 * object in place.
 */
#include "shell/platform/gtk/bridge_script.hpp"

#include <chrono>
#include <cstdint>

#include "shell/json.hpp"

namespace halvora::shell::gtk {

namespace {

// When this run began, in Unix milliseconds (the pages' clock): taken as the first window is
// made, before any page of the run could write what the pages share. A page tells by it what
// an earlier run left behind.
std::int64_t run_started_ms() {
  // Set at the first call and kept, so windows made later and pages loaded again get the same
  // number.
  static const std::int64_t at =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return at;
}

}  // namespace

// A page's first call posts the token, then :1 and a newline, then the JSON, so token and number
// can be read without parsing the rest. pending is filled after the post, yet before a refusal can
// reach it, because promise callbacks run only once invoke has returned. finishPageWork runs each
// work inside a promise, so one that throws counts as settled and the others still run.
std::string bridge_script(const std::string& label, const std::string& token) {
  // The label and the token go in as JSON string literals, never as raw text.
  static const char* body = R"JS(
(function () {
  if (window.__HALVORA__) return;
  const pageToken = TOKEN;
  const handlers = new Map();
  // Calls go as JSON text and answers come back as JSON text: one string copy each way.
  const { stringify, parse } = JSON;
  const toError = (error) => (error instanceof Error ? error : new Error(String(error)));
  // Calls waiting for their answer, by number. The post itself settles at once (with nothing
  // when the shell took the call, with its refusal when it did not); the answer comes later,
  // through __settle, as events do.
  const pending = new Map();
  let lastCall = 0;
  // The page's token and the call's number first, on a line of their own: the shell answers
  // only the page its view shows. The token stays in here; nothing hands it to the page's own code.
  const post = (id, message) =>
    window.webkit.messageHandlers.ipc.postMessage(pageToken + ':' + id + '\n' + stringify(message));
  function invoke(cmd, args) {
    let message;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      message = { cmd, bytes: Array.from(bytes) };
    } else {
      message = { cmd, args: args === undefined ? {} : args };
    }
    const id = ++lastCall;
    return new Promise((resolve, reject) => {
      let sent;
      try {
        sent = post(id, message);
      } catch (error) {
        reject(toError(error));  // a value JSON cannot hold
        return;
      }
      pending.set(id, { resolve, reject });
      Promise.resolve(sent).catch((error) => {
        if (pending.delete(id)) reject(toError(error));
      });
    });
  }
  // Only the answers to this page's own calls settle them: a token of another page load is not
  // this page's, and a number it did not post waits for nothing.
  function settle(token, id, outcome, text) {
    if (token !== pageToken) return;
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (outcome !== 'ok') {
      call.reject(new Error(text));
      return;
    }
    let value;
    try {
      value = parse(text);
    } catch (error) {
      call.reject(toError(error));
      return;
    }
    call.resolve(value);
  }
  async function listen(event, handler) {
    const id = await invoke('plugin:event|listen', { event, handler: 0 });
    let forEvent = handlers.get(event);
    if (!forEvent) handlers.set(event, (forEvent = new Map()));
    forEvent.set(id, handler);
    return async () => {
      forEvent.delete(id);
      await invoke('plugin:event|unlisten', { event, eventId: id });
    };
  }
  // Work the page's views finish before the program ends (a save due in a moment): the back
  // end calls __finishPageWork and waits, a couple of seconds at most, for it to settle.
  const pageWork = new Set();
  function beforeExit(work) {
    pageWork.add(work);
    return () => { pageWork.delete(work); };
  }
  function finishPageWork() {
    return Promise.allSettled(Array.from(pageWork, (work) => new Promise((resolve) => resolve(work()))));
  }
  function dispatch(event, id, payload) {
    const forEvent = handlers.get(event);
    if (!forEvent) return;
    for (const handler of Array.from(forEvent.values())) {
      try { handler({ event, id, payload }); } catch (e) { console.error(e); }
    }
  }
  Object.defineProperty(window, '__HALVORA__', {
    value: Object.freeze({ label: LABEL, startedAt: STARTED_AT, invoke, listen, beforeExit,
                           __dispatch: dispatch, __settle: settle,
                           __finishPageWork: finishPageWork }),
    writable: false, configurable: false, enumerable: false,
  });
})();
)JS";
  std::string script(body);
  const std::string literal = Json(label).dump();
  // find takes the first match and the count is the placeholder's length, so renaming a
  // placeholder means changing its count too. The quotes come from dump: the label main gives
  // label: "main".
  script.replace(script.find("LABEL"), 5, literal);
  // TOKEN stands ahead of LABEL in the text, so a label holding that word is not taken for the
  // placeholder.
  script.replace(script.find("TOKEN"), 5, Json(token).dump());
  // Goes in as bare digits, so the page gets a number; Unix milliseconds are far below 2^53 and
  // stay exact.
  const std::string started = std::to_string(run_started_ms());
  script.replace(script.find("STARTED_AT"), 10, started);
  return script;
}

}  // namespace halvora::shell::gtk
