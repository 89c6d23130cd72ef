/*
 * Connects key grabs to the registry, the page commands and the application's handler. One Service
 * is both the Registry handed to the application and the object behind the commands, so both
 * routes share one entry list and its duplicate check. start() must run first: until it has made
 * the key grabber, registrations are refused. A key event enters through on_key on the main loop,
 * is matched by grab id, goes to the page that registered the shortcut, if one did, and then to
 * the handler. Presses call the handler directly, while releases are queued for a separate thread.
 */
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/bridge/args.hpp"
#include "shell/log.hpp"
#include "shell/platform/key_grabs.hpp"
#include "shell/plugins/global_shortcut/global_shortcut.hpp"

namespace halvora::shell::plugins::global_shortcut {

namespace {

// Runs release reports one after another on a thread of its own, so a handler
// that waits for the main loop cannot hold up the key events behind it.
class ReleaseThread {
 public:
  ReleaseThread() : thread_([this] { loop(); }) {}
  ~ReleaseThread() {
    {
      // The flag is set under the mutex so that the thread cannot miss it between testing its
      // condition and going to sleep.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    // The last handle of the application may be dropped by a release report itself.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
    }
    wake_.notify_one();
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      // The predicate covers spurious wakeups and a post that came before the wait began. The loop
      // returns only on an empty queue, so with stop_ set and two reports queued, both still run.
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      // Unlocked while the report runs, so post() does not block behind a slow handler and a
      // report may itself post another.
      lock.unlock();
      fn();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::thread thread_;  // last: starts after the members it uses
};

// Copies the flags one at a time, so the Modifier bits and the platform's mod_ bits need not have
// equal values.
KeyChord chord_of(const Shortcut& s) {
  KeyChord c;
  c.keysym = keysym_name(s);
  if (s.modifiers & shift) c.modifiers |= mod_shift;
  if (s.modifiers & control) c.modifiers |= mod_control;
  if (s.modifiers & alt) c.modifiers |= mod_alt;
  if (s.modifiers & super) c.modifiers |= mod_super;
  return c;
}

const char* state_name(ShortcutState s) { return s == ShortcutState::pressed ? "Pressed" : "Released"; }

// Holds no lock: the entry list belongs to the main thread, and release reports carry copies
// instead of reading it.
class Service final : public Registry {
 public:
  explicit Service(ShortcutHandler handler) : handler_(std::move(handler)) {}

  Status start(App& app) {
    // Set before the grabber exists, so that on_key can reach the application from the first event
    // on. If the grabber fails, grabs_ stays null and add() keeps refusing.
    core_ = app.core();
    auto grabs = app.platform().create_key_grabber([this](KeyEvent e) { on_key(e); });
    if (!grabs) return grabs.error();
    grabs_ = std::move(*grabs);
    releases_ = std::make_unique<ReleaseThread>();
    return ok();
  }

  Status register_shortcut(const Shortcut& s) override { return add(s, std::nullopt); }

  // Shared by both routes; page is nullopt for a registration by the application, which then
  // causes no page event. The entry is stored after the grab has succeeded, so a refusal leaves
  // the list as it was.
  Status add(const Shortcut& s, std::optional<std::string> page) {
    if (auto usable = check_global_use(s); !usable) return make_error("cannot register " + to_text(s) + ": " + usable.message());
    if (!grabs_) return make_error("global shortcuts are not available");
    if (find(s)) return make_error(to_text(s) + " is already registered");
    auto id = grabs_->grab(chord_of(s));
    if (!id) return make_error("cannot register " + to_text(s) + ": " + id.message());
    entries_.push_back(Entry{s, *id, std::move(page), {}});
    module_log("global_shortcut").debug("registered {}", to_text(s));
    return ok();
  }

  // grabs_ needs no null check here, because an entry exists only after add() has found a grabber.
  Status unregister_shortcut(const Shortcut& s) override {
    auto* e = find(s);
    if (!e) return make_error(to_text(s) + " is not registered");
    // Copied because erase_if moves entries while it compares, which would change the value behind
    // e.
    const std::uint64_t id = e->grab;
    // A grab the server would not release stays registered, so it can be retried.
    if (auto st = grabs_->ungrab(id); !st) return make_error("cannot unregister " + to_text(s) + ": " + st.message());
    std::erase_if(entries_, [&](const Entry& x) { return x.grab == id; });
    return ok();
  }

  bool is_registered(const Shortcut& s) const override { return find(s) != nullptr; }

  // Lets the page hear its own spelling in events: one that registered "Control+D" gets that text
  // back, not the "ctrl+d" of to_text.
  void set_page_text(const Shortcut& s, std::string text) {
    if (auto* e = find(s)) e->page_text = std::move(text);
  }

 private:
  struct Entry {
    Shortcut shortcut;
    std::uint64_t grab = 0;
    std::optional<std::string> page;  // label of the page that registered it
    std::string page_text;            // the text that page used
  };

  Entry* find(const Shortcut& s) {
    for (auto& e : entries_)
      if (e.shortcut == s) return &e;
    return nullptr;
  }
  const Entry* find(const Shortcut& s) const { return const_cast<Service*>(this)->find(s); }

  // Main loop, from the root-window filter.
  void on_key(KeyEvent e) {
    const Entry* entry = nullptr;
    for (const auto& x : entries_)
      if (x.grab == e.grab_id) entry = &x;
    auto core = core_.lock();
    // An event whose grab has no entry, or that comes when the application is gone, is dropped.
    if (!entry || !core) return;
    App app(core);
    const ShortcutState state =
        e.transition == KeyTransition::pressed ? ShortcutState::pressed : ShortcutState::released;
    if (entry->page)
      app.emit_to(*entry->page, "global-shortcut://event",
                  Json{{"shortcut", entry->page_text}, {"state", state_name(state)}});
    // The handler may be empty; the page has had its event by now.
    if (!handler_) return;
    if (state == ShortcutState::pressed) {
      handler_(app, entry->shortcut, state);
    } else {
      // Captures copies and a weak handle: the report stays valid if the entry is unregistered
      // before it runs, and waiting in the queue does not keep the application alive.
      releases_->post([handler = handler_, weak = core_, shortcut = entry->shortcut] {
        if (auto c = weak.lock()) {
          App a(c);
          handler(a, shortcut, ShortcutState::released);
        }
      });
    }
  }

  ShortcutHandler handler_;
  std::weak_ptr<AppCore> core_;  // the application owns this plugin
  std::vector<Entry> entries_;
  std::unique_ptr<KeyGrabber> grabs_;
  std::unique_ptr<ReleaseThread> releases_;
};

// An empty array gives an empty list, and the commands then resolve without doing anything. The
// first item that does not decode as a string fails the whole call.
Result<std::vector<std::string>> shortcut_list(const Invoke& invoke) {
  auto list = Args(invoke).required<Json>("shortcuts");
  if (!list) return list.error();
  if (!list->is_array())
    return make_error(invalid_args_text("shortcuts", invoke.name, invalid_type(*list, "a sequence").message));
  std::vector<std::string> out;
  for (const auto& item : *list) {
    auto text = decode_as<std::string>(item);
    if (!text) return make_error(invalid_args_text("shortcuts", invoke.name, text.message()));
    out.push_back(std::move(*text));
  }
  return out;
}

class Plugin final : public shell::Plugin {
 public:
  explicit Plugin(std::shared_ptr<Service> service) : service_(std::move(service)) {
    declare("register", [this](Invoke& invoke, App&) { register_all(invoke); });
    declare("unregister", [this](Invoke& invoke, App&) { unregister_all(invoke); });
    declare("is_registered", [this](Invoke& invoke, App&) { is_registered(invoke); });
  }
  std::string name() const override { return "global-shortcut"; }
  Status init(App& app) override { return service_->start(app); }

 private:
  void register_all(Invoke& invoke) {
    auto texts = shortcut_list(invoke);
    if (!texts) return invoke.responder.reject(texts.message());
    // Every text is parsed before the first grab, so a malformed one changes nothing.
    auto parsed = parse_all(*texts);
    if (!parsed) return invoke.responder.reject(parsed.message());
    // All or none: a refused one lets go of those taken before it.
    for (std::size_t i = 0; i < parsed->size(); ++i) {
      if (auto s = service_->add((*parsed)[i], invoke.window_label); !s) {
        // For "ctrl+a" and "Control+A" both parse to the same shortcut: the second add fails at i
        // = 1 and the loop releases entry 0. Results are ignored so that the page hears the
        // original error.
        for (std::size_t j = 0; j < i; ++j) (void)service_->unregister_shortcut((*parsed)[j]);
        return invoke.responder.reject(s.message());
      }
      service_->set_page_text((*parsed)[i], (*texts)[i]);
    }
    invoke.responder.resolve(nullptr);
  }

  void unregister_all(Invoke& invoke) {
    auto texts = shortcut_list(invoke);
    if (!texts) return invoke.responder.reject(texts.message());
    auto parsed = parse_all(*texts);
    if (!parsed) return invoke.responder.reject(parsed.message());
    // Stops at the first failure; shortcuts released before it stay released.
    for (const auto& s : *parsed)
      if (auto st = service_->unregister_shortcut(s); !st) return invoke.responder.reject(st.message());
    invoke.responder.resolve(nullptr);
  }

  void is_registered(Invoke& invoke) {
    auto text = Args(invoke).required<std::string>("shortcut");
    if (!text) return invoke.responder.reject(text.message());
    auto parsed = parse_shortcut(*text);
    if (!parsed) return invoke.responder.reject(parsed.message());
    invoke.responder.resolve(service_->is_registered(*parsed));
  }

  // Keeps the order and length of its input, which register_all needs to pair each parsed shortcut
  // with the page's text at the same index.
  static Result<std::vector<Shortcut>> parse_all(const std::vector<std::string>& texts) {
    std::vector<Shortcut> out;
    for (const auto& t : texts) {
      auto s = parse_shortcut(t);
      if (!s) return make_error("invalid shortcut \"" + t + "\": " + s.message());
      out.push_back(std::move(*s));
    }
    return out;
  }
  std::shared_ptr<Service> service_;
};

}  // namespace

// Plugin and registry share ownership of one Service, so the registry handle stays valid even if
// the plugin is destroyed first.
GlobalShortcutPlugin make_global_shortcut_plugin(ShortcutHandler handler) {
  auto service = std::make_shared<Service>(std::move(handler));
  return GlobalShortcutPlugin{std::make_unique<Plugin>(service), service};
}

}  // namespace halvora::shell::plugins::global_shortcut
