// Events: to the pages (held for a page that has not listened yet), to the back end's own
// listeners, and the pages' "event" commands.
#include <set>

#include "shell/app_core.hpp"
#include "shell/bridge/args.hpp"
#include "shell/log.hpp"

namespace halvora::shell {

// Collects the matching handlers under the lock and calls them after releasing it, so a handler
// may register a listener without locking the mutex twice. The shared pointers keep the handlers
// alive during the calls even if their entries are removed meanwhile.
void AppCore::tell_back_end(const std::string& name, const Json& payload) {
  std::vector<std::shared_ptr<std::function<void(const Json&)>>> handlers;
  {
    std::lock_guard lock(back_end_mutex);
    for (const auto& [id, l] : back_end_listeners)
      if (l.event == name) handlers.push_back(l.handler);
  }
  for (const auto& h : handlers) (*h)(payload);
}

// Without only_label the back end's listeners hear the event first, then each window that listens
// or for which it must be held. With a label, only that window is considered and the back end is
// left out.
void AppCore::broadcast(const std::string& name, const Json& payload, const std::string* only_label) {
  if (!only_label) tell_back_end(name, payload);
  // A set, so a page with two listeners for the same event gets it delivered once.
  std::set<std::string> targets;
  for (const auto& [id, l] : listeners)
    if (l.event == name && (!only_label || l.label == *only_label)) targets.insert(l.label);
  // Filled at the first window that needs it: an event nobody takes costs no serialising and uses
  // up no id, and all windows reached share one text and one id.
  std::optional<std::string> text;
  std::uint64_t event_id = 0;
  for (const auto& w : windows) {
    const std::string& label = w->label();
    if (only_label && label != *only_label) continue;
    if (only_label) w->start_page();
    // Behind events of the same name still waiting for it, a new one waits too.
    const bool hold = held.waiting(label, name) || (!targets.count(label) && held.holding(label));
    if (!hold && !targets.count(label)) continue;
    if (!text) {
      // Invalid UTF-8 in a string is replaced; with the default handler dump would throw.
      text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
      event_id = next_event_id++;
    }
    if (!hold) {
      w->deliver_event(name, event_id, *text);
      continue;
    }
    std::size_t dropped = 0;
    held.hold(label, HeldEvent{name, event_id, *text}, &dropped);
    if (dropped)
      module_log("shell").warn("window {}: its page has not listened yet; {} older event(s) dropped", label, dropped);
  }
}

// An empty result means nobody owns the event and the caller should emit it; a Status, good or
// bad, means the owner has dealt with it.
std::optional<Status> AppCore::hand_to_owner(const std::string& name, const Json& payload) {
  auto it = page_event_owners.find(name);
  if (it == page_event_owners.end()) return std::nullopt;
  return it->second(payload);
}

// Runs as a task posted by "listen", so the window may have closed since. The events are then
// taken out of the queue without being delivered.
void AppCore::release_held(const std::string& label, const std::string& name) {
  auto w = find_window(label);
  for (auto& e : held.take(label, name))
    if (w) w->deliver_event(e.name, e.id, e.payload_json);
}

// Removes the listeners of one window's page only; those of the back end live in another map and
// stay.
void AppCore::drop_listeners(const std::string& label) {
  std::erase_if(listeners, [&](const auto& kv) { return kv.second.label == label; });
}

// The commands capture this core, and the set that keeps them is its own member. Each one answers
// through the invoke's responder, including when an argument is missing.
void AppCore::declare_event_commands() {
  event_commands.add("listen", CommandKind::sync, [this](Invoke& invoke, App&) {
    auto event = Args(invoke).required<std::string>("event");
    if (!event) return invoke.responder.reject(event.message());
    // The id is used up even if the page is being replaced: that page gets an ordinary answer, and
    // the id will not belong to a later listener.
    const std::uint64_t id = next_listener_id++;
    // A page being replaced listens for nothing: its listener would take the new page's events,
    // which reach a page that does not listen yet and are lost.
    if (pages_being_replaced.count(invoke.window_label)) return invoke.responder.resolve(id);
    listeners[id] = Listener{invoke.window_label, *event};
    held.listened(invoke.window_label);
    invoke.responder.resolve(id);
    // After the answer, which is queued first: the page knows its listener by then.
    if (held.waiting(invoke.window_label, *event))
      platform->post([weak = self, label = invoke.window_label, name = *event] {
        if (auto core = weak.lock()) core->release_held(label, name);
      });
  });
  event_commands.add("unlisten", CommandKind::sync, [this](Invoke& invoke, App&) {
    auto id = Args(invoke).required<std::uint64_t>("eventId");
    if (!id) return invoke.responder.reject(id.message());
    // A page can remove only its own window's listeners. An unknown id, or one of another window,
    // changes nothing and is still answered as done.
    if (auto it = listeners.find(*id); it != listeners.end() && it->second.label == invoke.window_label)
      listeners.erase(it);
    invoke.responder.resolve(nullptr);
  });
  event_commands.add("emit", CommandKind::sync, [this](Invoke& invoke, App& app) {
    Args args(invoke);
    auto event = args.required<std::string>("event");
    if (!event) return invoke.responder.reject(event.message());
    auto payload = args.optional<Json>("payload");
    // A payload that is absent or could not be read becomes a null Json.
    Json value = payload && *payload ? **payload : Json();
    // An owned event stops here: it is not emitted to any listener, and the owner's outcome
    // becomes the page's answer.
    if (auto owned = hand_to_owner(*event, value)) return invoke.responder.answer(*owned);
    app.emit(*event, std::move(value));
    invoke.responder.resolve(nullptr);
  });
  event_commands.add("emit_to", CommandKind::sync, [this](Invoke& invoke, App& app) {
    Args args(invoke);
    auto target = args.required<std::string>("target");
    if (!target) return invoke.responder.reject(target.message());
    auto event = args.required<std::string>("event");
    if (!event) return invoke.responder.reject(event.message());
    auto payload = args.optional<Json>("payload");
    Json value = payload && *payload ? **payload : Json();
    // The owner comes before the target: an owned event goes to it whichever window was named.
    if (auto owned = hand_to_owner(*event, value)) return invoke.responder.answer(*owned);
    app.emit_to(*target, *event, std::move(value));
    invoke.responder.resolve(nullptr);
  });
}

}  // namespace halvora::shell
