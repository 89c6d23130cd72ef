#include "shell/app.hpp"

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include <unistd.h>

#include <spdlog/spdlog.h>

#include "shell/bridge/args.hpp"
#include "shell/bridge/grants.hpp"
#include "shell/bridge/held_events.hpp"
#include "shell/bridge/shared_answer.hpp"
#include "shell/log.hpp"
#include "shell/page_work.hpp"

namespace halvora::shell {

namespace {

// A line the process ends after: flushed at once, since abort and _exit skip buffers.
template <class... Args>
void fatal_line(spdlog::format_string_t<Args...> format, Args&&... args) {
  auto& log = module_log("shell");
  log.critical(format, std::forward<Args>(args)...);
  log.flush();
}

}  // namespace

struct AppCore final : WindowHost {
  AppContext context;
  Paths paths;
  std::unique_ptr<Platform> platform;
  std::unique_ptr<Runtime> runtime;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;  // fixed after build
  std::vector<std::unique_ptr<Plugin>> plugins;                       // main thread after build
  InvokeHandler invoke_handler;
  SetupHook setup;
  std::weak_ptr<AppCore> self;
  std::mutex routes_mutex;
  std::map<std::string, AssetResolver> asset_routes;  // prefix -> resolver
  HeldImages held_images;

  std::optional<Asset> resolve_asset(const std::string& path) {
    if (path.starts_with(HeldImages::url_prefix)) {
      auto target = HeldImages::id_of_url(path);
      auto png = !target ? nullptr : target->preview ? held_images.find_preview(target->id) : held_images.find(target->id);
      if (!png) return std::nullopt;
      return Asset{"image/png", *png};
    }
    {
      std::lock_guard lock(routes_mutex);
      for (const auto& [prefix, resolver] : asset_routes)
        if (path.compare(0, prefix.size(), prefix) == 0) return resolver(path);
    }
    return context.assets ? context.assets(path) : std::nullopt;
  }

  // Main thread only.
  std::vector<std::shared_ptr<Window>> windows;  // in creation order
  std::map<std::string, WindowEventHandler> window_handlers;
  struct Listener {
    std::string label;
    std::string event;
  };
  std::map<std::uint64_t, Listener> listeners;
  std::uint64_t next_listener_id = 1;
  std::uint64_t next_event_id = 1;
  HeldEvents held;  // for pages that have not listened yet
  struct BackEndListener {
    std::string event;
    std::shared_ptr<std::function<void(const Json&)>> handler;
  };
  std::mutex back_end_mutex;  // any thread registers; the main thread calls
  std::map<std::uint64_t, BackEndListener> back_end_listeners;
  std::uint64_t next_back_end_listener = 1;

  void tell_back_end(const std::string& name, const Json& payload) {
    std::vector<std::shared_ptr<std::function<void(const Json&)>>> handlers;
    {
      std::lock_guard lock(back_end_mutex);
      for (const auto& [id, l] : back_end_listeners)
        if (l.event == name) handlers.push_back(l.handler);
    }
    for (const auto& h : handlers) (*h)(payload);
  }
  bool exiting = false;

  App app() { return App(self.lock()); }

  std::shared_ptr<Window> find_window(std::string_view label) const {
    for (const auto& w : windows)
      if (w->label() == label) return w;
    return nullptr;
  }

  // An event for one window starts its page if it has not started (it is then held
  // until the page listens); an event for all reaches the pages that run.
  void broadcast(const std::string& name, const Json& payload, const std::string* only_label) {
    if (!only_label) tell_back_end(name, payload);
    std::set<std::string> targets;
    for (const auto& [id, l] : listeners)
      if (l.event == name && (!only_label || l.label == *only_label)) targets.insert(l.label);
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
        module_log("shell").warn("window {}: its page has not listened yet; {} older event(s) dropped", label,
                                 dropped);
    }
  }

  // Delivers the events that waited for the page of `label` to listen to `name`, in order.
  void release_held(const std::string& label, const std::string& name) {
    auto w = find_window(label);
    for (auto& e : held.take(label, name))
      if (w) w->deliver_event(e.name, e.id, e.payload_json);
  }

  // --- WindowHost -------------------------------------------------------------
  // The one entry of page calls on the main thread: whatever a command body or a
  // plugin throws here becomes the call's rejection, never the end of the process.
  void on_page_call(const std::string& label, bool trusted_origin, Json message, Responder responder) override {
    const auto takes = responder.takes();
    auto shared = std::make_shared<SharedAnswer>(std::move(responder));
    Responder forward([shared](Answer a) { shared->send(std::move(a)); }, takes);
    try {
      accept_page_call(label, trusted_origin, std::move(message), std::move(forward));
      shared->finish(std::nullopt);
    } catch (const std::exception& e) {
      shared->finish(std::string(e.what()));
    } catch (...) {
      shared->finish(std::string("unknown error"));
    }
  }

  void accept_page_call(const std::string& label, bool trusted_origin, Json message, Responder responder) {
    if (!trusted_origin) {
      responder.reject("Calls are accepted only from the application's own pages");
      return;
    }
    Invoke invoke;
    invoke.window_label = label;
    invoke.responder = std::move(responder);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
      invoke.responder.reject("Malformed command call");
      return;
    }
    invoke.name = message["cmd"].get<std::string>();
    if (message.contains("bytes")) {
      auto bytes = byte_values(message["bytes"]);
      if (!bytes) {
        invoke.responder.reject("Malformed command call");
        return;
      }
      invoke.payload.body = std::move(*bytes);
    } else if (message.contains("args") && !message["args"].is_null()) {
      invoke.payload.body = std::move(message["args"]);
    }
    route(std::move(invoke));
  }

  // A list of whole numbers 0..255, or nothing.
  static std::optional<std::vector<unsigned char>> byte_values(const Json& list) {
    if (!list.is_array()) return std::nullopt;
    std::vector<unsigned char> bytes;
    bytes.reserve(list.size());
    for (const auto& b : list) {
      if (!b.is_number_integer()) return std::nullopt;  // unsigned ones included
      const auto v = b.get<std::int64_t>();
      if (v < 0 || v > 255) return std::nullopt;
      bytes.push_back(static_cast<unsigned char>(v));
    }
    return bytes;
  }

  void route(Invoke invoke) {
    if (auto pc = parse_plugin_command(invoke.name)) {
      auto scope = context.grants.allows(invoke.window_label, pc->plugin, pc->command);
      if (!scope) {
        invoke.responder.reject("Command " + invoke.name + " not allowed for window " + invoke.window_label);
        return;
      }
      invoke.scope = std::move(*scope);
      App a = app();
      if (const CommandSet* set = commands_of(pc->plugin); set && set->run(pc->command, invoke, a)) return;
      invoke.responder.reject("Command " + invoke.name + " is not available");
      return;
    }
    if (invoke_handler) {
      App a = app();
      auto back = invoke_handler(std::move(invoke), a);
      if (!back) return;
      invoke = std::move(*back);
    }
    invoke.responder.reject("Command " + invoke.name + " not found");
  }

  // The commands of plugin:NAME: the shell's own "event" ones, or the plugin's.
  const CommandSet* commands_of(std::string_view plugin) const {
    if (plugin == "event") return &event_commands;
    for (const auto& p : plugins)
      if (p->name() == plugin) return &p->commands();
    return nullptr;
  }

  CommandSet event_commands;  // filled once at build

  void declare_event_commands() {
    event_commands.add("listen", CommandKind::sync, [this](Invoke& invoke, App&) {
      auto event = Args(invoke).required<std::string>("event");
      if (!event) return invoke.responder.reject(event.message());
      const std::uint64_t id = next_listener_id++;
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
      if (auto it = listeners.find(*id); it != listeners.end() && it->second.label == invoke.window_label)
        listeners.erase(it);
      invoke.responder.resolve(nullptr);
    });
    event_commands.add("emit", CommandKind::sync, [](Invoke& invoke, App& app) {
      Args args(invoke);
      auto event = args.required<std::string>("event");
      if (!event) return invoke.responder.reject(event.message());
      auto payload = args.optional<Json>("payload");
      app.emit(*event, payload && *payload ? **payload : Json());
      invoke.responder.resolve(nullptr);
    });
    event_commands.add("emit_to", CommandKind::sync, [](Invoke& invoke, App& app) {
      Args args(invoke);
      auto target = args.required<std::string>("target");
      if (!target) return invoke.responder.reject(target.message());
      auto event = args.required<std::string>("event");
      if (!event) return invoke.responder.reject(event.message());
      auto payload = args.optional<Json>("payload");
      app.emit_to(*target, *event, payload && *payload ? **payload : Json());
      invoke.responder.resolve(nullptr);
    });
  }

  // Ends the loop with `code` once the pages have finished their pending work, or after
  // kPageWorkWait; a second request while the first waits changes nothing.
  void exit_after_pages(int code) {
    if (exiting) return;
    exiting = true;
    auto end = finish_page_work(windows, [weak = self, code] {
      if (auto core = weak.lock()) core->platform->quit(code);
    });
    runtime->after(kPageWorkWait, [weak = self, end] {
      if (auto core = weak.lock()) core->platform->post(end);
    });
  }

  void on_exit_requested() override { exit_after_pages(0); }

  bool on_window_event(const std::string& label, WindowEvent event) override {
    bool prevent = false;
    if (auto it = window_handlers.find(label); it != window_handlers.end() && it->second) prevent = it->second(event);
    // Closing the last window ends the program: its page finishes its work first.
    if (event == WindowEvent::close_requested && !prevent && windows.size() == 1) {
      exit_after_pages(0);
      return true;
    }
    if (event == WindowEvent::destroyed) {
      drop_listeners(label);
      held.forget(label);
      window_handlers.erase(label);
      std::erase_if(windows, [&](const auto& w) { return w->label() == label; });
      if (windows.empty()) platform->quit(0);
    }
    return prevent;
  }

  void on_page_reset(const std::string& label) override {
    drop_listeners(label);
    held.page_started(label);
  }

  void on_external_navigation(const std::string& label, const std::string& url) override {
    // Links leave through the opener plugin when one is registered.
    for (auto& p : plugins) {
      if (p->name() != "opener") continue;
      Invoke invoke;
      invoke.name = "plugin:opener|open_url";
      invoke.window_label = label;
      invoke.payload.body = Json{{"url", url}};
      invoke.scope = context.grants.allows(label, "opener", "open_url").value_or(Json());
      invoke.responder = Responder([url](Answer a) {
        if (!a.ok) module_log("shell").warn("link not opened: {}", a.error);
      });
      App a = app();
      try {
        p->handle("open_url", invoke, a);
      } catch (const std::exception& e) {
        module_log("shell").warn("link not opened: {}", e.what());
      }
      return;
    }
  }

  void on_download_ended(const std::string& label, const std::string& path, const std::string& error) override {
    if (error.empty())
      broadcast("download-finished",
                Json{{"path", path}, {"fileName", std::filesystem::path(path).filename().string()}}, &label);
    else
      broadcast("download-failed", Json{{"message", error}}, &label);
  }

  void drop_listeners(const std::string& label) {
    std::erase_if(listeners, [&](const auto& kv) { return kv.second.label == label; });
  }
};

// --- App -------------------------------------------------------------------------

void* App::state_ptr(std::type_index type) const {
  auto it = core_->states.find(type);
  return it == core_->states.end() ? nullptr : it->second.get();
}

void App::missing_state(const char* name) {
  fatal_line("state not managed: {}", name);
  std::abort();
}

std::shared_ptr<Window> App::window(std::string_view label) const { return core_->find_window(label); }
std::vector<std::shared_ptr<Window>> App::windows() const { return core_->windows; }

Result<std::shared_ptr<Window>> App::create_window(const WindowOptions& options) {
  if (core_->find_window(options.label))
    return make_error("a window with the label `" + options.label + "` already exists");
  auto w = core_->platform->create_window(options);
  if (!w) return w.error();
  core_->windows.push_back(*w);
  return w;
}

void App::on_window_event(const std::string& label, WindowEventHandler handler) {
  core_->window_handlers[label] = std::move(handler);
}

Status App::add_plugin(std::unique_ptr<Plugin> plugin) {
  if (auto s = plugin->init(*this); !s) return s;
  core_->plugins.push_back(std::move(plugin));
  return ok();
}

Platform& App::platform() const { return *core_->platform; }
const CommandSet* App::plugin_commands(std::string_view plugin) const { return core_->commands_of(plugin); }

void App::set_asset_route(std::string prefix, AssetResolver resolver) const {
  std::lock_guard lock(core_->routes_mutex);
  core_->asset_routes[std::move(prefix)] = std::move(resolver);
}

void App::remove_asset_route(const std::string& prefix) const {
  std::lock_guard lock(core_->routes_mutex);
  core_->asset_routes.erase(prefix);
}

HeldImages& App::held_images() const { return core_->held_images; }

void App::emit(std::string name, Json payload) const {
  auto core = core_;
  run_on_main(
      [core, name = std::move(name), payload = std::move(payload)] { core->broadcast(name, payload, nullptr); });
}

void App::emit_via(std::string via, std::string name, Json payload) const {
  auto core = core_;
  run_on_main([core, via = std::move(via), name = std::move(name), payload = std::move(payload)] {
    if (core->find_window(via)) core->broadcast(name, payload, nullptr);
  });
}

void App::emit_to(std::string target, std::string name, Json payload) const {
  auto core = core_;
  run_on_main([core, target = std::move(target), name = std::move(name), payload = std::move(payload)] {
    core->broadcast(name, payload, &target);
  });
}

std::uint64_t App::listen(std::string name, std::function<void(const Json& payload)> handler) const {
  std::lock_guard lock(core_->back_end_mutex);
  const std::uint64_t id = core_->next_back_end_listener++;
  core_->back_end_listeners[id] = {std::move(name),
                                   std::make_shared<std::function<void(const Json&)>>(std::move(handler))};
  return id;
}

void App::unlisten(std::uint64_t id) const {
  std::lock_guard lock(core_->back_end_mutex);
  core_->back_end_listeners.erase(id);
}

void App::run_on_main(std::function<void()> fn) const { core_->platform->post(std::move(fn)); }
bool App::is_main_thread() const { return core_->platform->is_main_thread(); }
void App::exit(int code) const {
  if (is_main_thread()) return core_->exit_after_pages(code);
  run_on_main([core = core_, code] { core->exit_after_pages(code); });
}
const Paths& App::paths() const { return core_->paths; }
const HostConfig& App::config() const { return core_->context.config; }
Runtime& App::runtime() const { return *core_->runtime; }

// --- Builder -----------------------------------------------------------------------

struct Builder::Parts {
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states;
  InvokeHandler invoke_handler;
  SetupHook setup;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::manage_erased(std::type_index type, std::shared_ptr<void> object) {
  for (const auto& [t, o] : parts_->states)
    if (t == type) return *this;  // one object per type: the first registration stays
  parts_->states.emplace_back(type, std::move(object));
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  parts_->invoke_handler = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}

Result<App> Builder::build(AppContext context, std::unique_ptr<Platform> platform, BuildOptions options) {
  auto core = std::make_shared<AppCore>();
  core->self = core;
  core->declare_event_commands();
  core->paths = resolve_paths(context.config.identifier);
  core->context = std::move(context);
  core->platform = std::move(platform);
  core->runtime = std::make_unique<Runtime>(options.workers, options.blocking_threads);
  core->invoke_handler = std::move(parts_->invoke_handler);
  core->setup = std::move(parts_->setup);
  for (auto& [t, o] : parts_->states) core->states.emplace(t, std::move(o));

  if (auto s = ensure_dir(core->paths.app_data); !s) return s.error();

  PlatformOptions po;
  po.app_name = core->context.config.product_name;
  po.version = core->context.config.version;
  po.data_dir = core->paths.app_data.string();
  po.automation = options.automation;
  po.icon_png = core->context.icon_png;
  po.assets = [weak = std::weak_ptr<AppCore>(core)](const std::string& path) -> std::optional<Asset> {
    auto c = weak.lock();
    return c ? c->resolve_asset(path) : std::nullopt;
  };
  po.host = core.get();
  // Plugins' slow start-up work (database migrations) runs beside the platform's.
  for (auto& p : parts_->plugins) p->prepare(core->context, core->paths);
  if (auto s = core->platform->init(po); !s) return s.error();

  App app(core);
  for (auto& p : parts_->plugins) {
    if (auto s = p->init(app); !s) return make_error("plugin " + p->name() + ": " + s.message());
    core->plugins.push_back(std::move(p));
  }
  parts_->plugins.clear();
  return app;
}

void run_app(App app) {
  auto core = app.core();
  int code = core->platform->run([core, app]() mutable {
    for (const auto& options : core->context.config.windows) {
      if (auto w = app.create_window(options); !w) {
        fatal_line("error while running application: {}", w.message());
        _exit(101);
      }
    }
    if (core->setup) {
      if (auto s = core->setup(app); !s) {
        fatal_line("{}", s.message());
        _exit(101);
      }
    }
  });
  // Worker threads may still hold long requests; the process ends here regardless.
  end_process(code);
}

}  // namespace halvora::shell
