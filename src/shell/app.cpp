/*
 * Runs the application around one shared AppCore, which holds the windows, plugins, states and
 * routes. Builder collects the parts and build() moves them into the core, starts the platform and
 * then the plugins; run_app opens the declared windows and enters the loop. App methods are thin
 * calls into the core, and those open to other threads either take a lock or post to the main
 * thread. Callbacks that may outlive the core hold it weakly and do nothing once it is gone. Every
 * orderly exit lets the pages finish their work before the loop is told to quit.
 */
#include "shell/app.hpp"

#include <cstdlib>

#include <unistd.h>

#include <spdlog/spdlog.h>

#include "shell/app_core.hpp"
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

std::optional<Asset> AppCore::resolve_asset(const std::string& path) {
  // Held pictures come first and this branch is final: a malformed address or an unknown id
  // answers none, without trying the routes or the embedded files.
  if (path.starts_with(HeldImages::url_prefix)) {
    auto target = HeldImages::id_of_url(path);
    auto png = !target ? nullptr : target->preview ? held_images.find_preview(target->id) : held_images.find(target->id);
    if (!png) return std::nullopt;
    return Asset{"image/png", *png};
  }
  {
    // The first matching prefix answers for good, even when its resolver finds nothing. The
    // resolver runs with the lock held, so another thread's change of routes waits until it
    // returns.
    std::lock_guard lock(routes_mutex);
    for (const auto& [prefix, resolver] : asset_routes)
      if (path.compare(0, prefix.size(), prefix) == 0) return resolver(path);
  }
  return context.assets ? context.assets(path) : std::nullopt;
}

std::shared_ptr<Window> AppCore::find_window(std::string_view label) const {
  for (const auto& w : windows)
    if (w->label() == label) return w;
  return nullptr;
}

void AppCore::exit_after_pages(int code) {
  // The first request decides the exit code: after exit(0), a later exit(3) changes nothing.
  if (exiting) return;
  exiting = true;
  // The runtime counts the delay, but `fn` is posted to the platform's loop, because it deals with
  // windows. Both steps look the core up again, as it may go away while the delay runs.
  auto on_main_after = [weak = self](std::chrono::milliseconds delay, std::function<void()> fn) {
    auto core = weak.lock();
    if (!core) return;
    core->runtime->after(delay, [weak, fn = std::move(fn)] {
      if (auto c = weak.lock()) c->platform->post(fn);
    });
  };
  finish_page_work(windows, kPageWorkWait, on_main_after, [weak = self, code] {
    if (auto core = weak.lock()) core->platform->quit(code);
  });
}

bool AppCore::on_window_event(const std::string& label, WindowEvent event) {
  bool prevent = false;
  if (auto it = window_handlers.find(label); it != window_handlers.end()) {
    // A copy: a handler may add another.
    const auto handlers = it->second;
    for (const auto& handler : handlers)
      if (handler && handler(event)) prevent = true;
  }
  // Closing the last window ends the program: its page finishes its work first.
  if (event == WindowEvent::close_requested && !prevent && windows.size() == 1) {
    // Answering true keeps the window open while its page finishes; the quit comes afterwards.
    // With two windows open, closing one skips this and takes the default course.
    exit_after_pages(0);
    return true;
  }
  if (event == WindowEvent::destroyed) {
    // The plugins and the page-gone handler hear of it first, while find_window still knows the
    // label. The window leaves the list last, so the emptiness test below counts only those that
    // remain.
    on_page_gone(label);
    drop_listeners(label);
    held.forget(label);
    pages_being_replaced.erase(label);
    window_handlers.erase(label);
    std::erase_if(windows, [&](const auto& w) { return w->label() == label; });
    if (windows.empty()) platform->quit(0);
  }
  return prevent;
}

void AppCore::adopt_plugin(std::unique_ptr<Plugin> plugin) {
  Plugin* p = plugin.get();
  const std::string name = p->name();
  plugins.push_back(std::move(plugin));
  // The entry must exist before when_started is called: plugin_started ignores a name it does not
  // find, so a start reported at once would otherwise be lost.
  starting[name];
  p->when_started([weak = self, name](Status status) {
    auto core = weak.lock();
    if (!core) return;
    // On the main thread the report is handled on the spot, so a failure reported while build()
    // runs is already recorded when build() checks for one.
    if (core->platform->is_main_thread()) return core->plugin_started(name, status);
    core->platform->post([weak, name, status = std::move(status)] {
      if (auto c = weak.lock()) c->plugin_started(name, status);
    });
  });
}

// Main thread. The held calls run in the order they came, or are refused with the reason.
void AppCore::plugin_started(const std::string& name, const Status& status) {
  auto it = starting.find(name);
  // Only the first report counts: success removes the entry, and failure leaves it marked with its
  // reason.
  if (it == starting.end() || it->second.failure) return;
  auto held = std::move(it->second.held);
  if (status) {
    // The entry goes before the calls are routed, so `starting` no longer names the plugin while
    // they run.
    starting.erase(it);
    for (auto& invoke : held) {
      try {
        route(std::move(invoke));
      } catch (const std::exception& e) {  // the call's responder, dropped, refuses it
        module_log("shell").error("a call held for plugin {} failed: {}", name, e.what());
      }
    }
    return;
  }
  const std::string reason = "plugin " + name + ": " + status.message();
  it->second.failure = reason;
  for (auto& invoke : held) invoke.responder.reject(reason);
  // run_app sets this hook. Before that, during build(), the reason is logged and also stays in
  // the entry, which build() turns into its own error.
  if (on_start_failed)
    on_start_failed(reason);
  else
    module_log("shell").error("{}", reason);
}

void AppCore::on_page_reset(const std::string& label) {
  drop_listeners(label);
  held.page_started(label);
  // The mark stays until on_page_replaced, or until the window is destroyed.
  pages_being_replaced.insert(label);
}

void AppCore::on_page_gone(const std::string& label) {
  for (const auto& plugin : plugins) plugin->page_gone(label);
  if (page_gone_handler) page_gone_handler(label);
}
void AppCore::on_page_replaced(const std::string& label) { pages_being_replaced.erase(label); }

void AppCore::on_user_input(const std::string&) { activation.note(UserActivation::Clock::now()); }
// The user went on to another program: what they did here no longer speaks for them there.
void AppCore::on_keyboard_left_program(const std::string&) { activation.spend(); }

// --- App -------------------------------------------------------------------------

void* App::state_ptr(std::type_index type) const {
  auto it = core_->states.find(type);
  return it == core_->states.end() ? nullptr : it->second.get();
}

// state() returns a reference and so has no way to answer "none"; asking for a type that was never
// managed ends the program.
void App::missing_state(const char* name) {
  fatal_line("state not managed: {}", name);
  std::abort();
}

std::shared_ptr<Window> App::window(std::string_view label) const { return core_->find_window(label); }
// Returns a copy of the list, so a caller can go through it while windows are being added or
// destroyed.
std::vector<std::shared_ptr<Window>> App::windows() const { return core_->windows; }

Result<std::shared_ptr<Window>> App::create_window(const WindowOptions& options) {
  // The label also keys the window's event handlers, so two windows sharing one would receive each
  // other's events, and destroying either would drop the handlers of both.
  if (core_->find_window(options.label))
    return make_error("a window with the label `" + options.label + "` already exists");
  auto w = core_->platform->create_window(options);
  if (!w) return w.error();
  core_->windows.push_back(*w);
  return w;
}

void App::on_window_event(const std::string& label, WindowEventHandler handler) {
  core_->window_handlers[label].push_back(std::move(handler));
}

Status App::add_plugin(std::unique_ptr<Plugin> plugin) {
  // A plugin whose init fails is never adopted: it is destroyed on return and its error passed on.
  if (auto s = plugin->init(*this); !s) return s;
  core_->adopt_plugin(std::move(plugin));
  return ok();
}

Platform& App::platform() const { return *core_->platform; }
const CommandSet* App::plugin_commands(std::string_view plugin) const { return core_->commands_of(plugin); }

void App::set_asset_route(std::string prefix, AssetResolver resolver) const {
  std::lock_guard lock(core_->routes_mutex);
  // Setting a prefix that is already routed replaces its resolver.
  core_->asset_routes[std::move(prefix)] = std::move(resolver);
}

void App::remove_asset_route(const std::string& prefix) const {
  std::lock_guard lock(core_->routes_mutex);
  core_->asset_routes.erase(prefix);
}

HeldImages& App::held_images() const { return core_->held_images; }

// Posted even when called on the main thread, so an event cannot run ahead of emits still waiting
// in the queue. The task holds the core itself, which keeps it alive until the event is sent.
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
    // The pointer names the task's own copy of the label, which lives as long as the call; the
    // null passed by emit stands for every page.
    core->broadcast(name, payload, &target);
  });
}

std::uint64_t App::listen(std::string name, std::function<void(const Json& payload)> handler) const {
  std::lock_guard lock(core_->back_end_mutex);
  // The id is taken under the same lock as the entry is stored, so two threads never get the same
  // one.
  const std::uint64_t id = core_->next_back_end_listener++;
  core_->back_end_listeners[id] = {std::move(name),
                                   std::make_shared<std::function<void(const Json&)>>(std::move(handler))};
  return id;
}

void App::own_page_event(std::string name, std::function<Status(const Json& payload)> handler) const {
  // An event name has one owner: a second call with the same name replaces the first handler.
  core_->page_event_owners[std::move(name)] = std::move(handler);
}

void App::unlisten(std::uint64_t id) const {
  std::lock_guard lock(core_->back_end_mutex);
  core_->back_end_listeners.erase(id);
}

void App::note_user_action() const { core_->activation.note(UserActivation::Clock::now()); }
bool App::take_user_activation() const { return core_->activation.consume(UserActivation::Clock::now()); }
void App::spend_user_activation() const { core_->activation.spend(); }
void App::run_on_main(std::function<void()> fn) const { core_->platform->post(std::move(fn)); }
bool App::is_main_thread() const { return core_->platform->is_main_thread(); }
void App::exit(int code) const {
  // exit_after_pages reads the exiting flag and the window list without a lock, so any other
  // thread hands the call over to the main one.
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
  std::function<void(const std::string&)> page_gone_handler;
  SetupHook setup;
  std::function<void(App&)> first_window;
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
  // The last call wins here and for the hooks below, whereas plugins add up and managed objects
  // keep the first of each type.
  parts_->invoke_handler = std::move(handler);
  return *this;
}
Builder& Builder::page_gone_handler(std::function<void(const std::string&)> handler) {
  parts_->page_gone_handler = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}
Builder& Builder::first_window(std::function<void(App&)> hook) {
  parts_->first_window = std::move(hook);
  return *this;
}

Result<App> Builder::build(AppContext context, std::unique_ptr<Platform> platform, BuildOptions options) {
  auto core = std::make_shared<AppCore>();
  // Set first, because the callbacks made later take their weak handle from it.
  core->self = core;
  core->declare_event_commands();
  // The identifier must be read before the next line moves `context` away.
  core->paths = resolve_paths(context.config.identifier);
  core->context = std::move(context);
  core->platform = std::move(platform);
  core->runtime = std::make_unique<Runtime>(options.workers, options.blocking_threads);
  core->invoke_handler = std::move(parts_->invoke_handler);
  core->page_gone_handler = std::move(parts_->page_gone_handler);
  core->setup = std::move(parts_->setup);
  for (auto& [t, o] : parts_->states) core->states.emplace(t, std::move(o));

  // The data folder has to exist before the platform and the plugins are given its path.
  if (auto s = ensure_dir(core->paths.app_data); !s) return s.error();

  PlatformOptions po;
  po.app_name = core->context.config.product_name;
  po.version = core->context.config.version;
  po.data_dir = core->paths.app_data.string();
  po.automation = options.automation;
  po.icon_png = core->context.icon_png;
  // Held weakly: the core owns the platform, so a strong handle kept there would make the two keep
  // each other alive.
  po.assets = [weak = std::weak_ptr<AppCore>(core)](const std::string& path) -> std::optional<Asset> {
    auto c = weak.lock();
    return c ? c->resolve_asset(path) : std::nullopt;
  };
  po.host = core.get();
  // Plugins' slow start-up work (database migrations) runs beside the platform's.
  for (auto& p : parts_->plugins) p->prepare(core->context, core->paths);
  if (auto s = core->platform->init(po); !s) return s.error();

  App app(core);
  if (parts_->first_window) parts_->first_window(app);
  for (auto& p : parts_->plugins) {
    // The plugin is moved only after its init succeeds, so its name can still be read for the
    // error.
    if (auto s = p->init(app); !s) return make_error("plugin " + p->name() + ": " + s.message());
    core->adopt_plugin(std::move(p));
  }
  parts_->plugins.clear();
  // Catches starts that have already failed. The reason carries the "plugin NAME: " prefix from
  // plugin_started, so none is added. Starts still under way report later, through
  // on_start_failed.
  for (const auto& [name, start] : core->starting)
    if (start.failure) return make_error(*start.failure);
  return app;
}

void run_app(App app) {
  auto core = app.core();
  // A plugin whose start fails beside the loop ends the program as a failed build does,
  // after the refusals of the calls it held.
  core->on_start_failed = [weak = std::weak_ptr<AppCore>(core)](const std::string& reason) {
    if (auto c = weak.lock())
      c->platform->post([reason] {
        fatal_line("error while running application: {}", reason);
        // _exit runs no destructors or exit handlers, so it does not wait for worker threads that
        // are still busy.
        _exit(101);
      });
  };
  int code = core->platform->run([core, app]() mutable {
    // The declared windows come before the setup hook, which can therefore find them by label. A
    // label already opened by the first_window hook must not be declared again: create_window
    // would refuse it and the program would end with 101.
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
