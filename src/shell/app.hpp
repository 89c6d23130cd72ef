#pragma once
// The application: managed state by type, plugins, windows by label, events to the
// pages and the bridge's routing. `App` is a cheap handle usable from any thread;
// methods marked "main thread" must run on the loop thread (use run_on_main).
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "shell/bridge/invoke.hpp"
#include "shell/held_images.hpp"
#include "shell/host_config.hpp"
#include "shell/json.hpp"
#include "shell/paths.hpp"
#include "shell/platform/window_system.hpp"
#include "shell/plugin.hpp"
#include "shell/result.hpp"
#include "shell/runtime/runtime.hpp"

namespace halvora::shell {

struct AppCore;

// Answers the invoke back when it does not know the command name.
using InvokeHandler = std::function<std::optional<Invoke>(Invoke, class App&)>;
using SetupHook = std::function<Status(class App&)>;
// Answer true to prevent the default action of the event (the close of a close request).
using WindowEventHandler = std::function<bool(WindowEvent)>;

class App {
 public:
  App() = default;
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  template <class T>
  T& state() const {
    auto* p = static_cast<T*>(state_ptr(typeid(T)));
    if (!p) missing_state(typeid(T).name());
    return *p;
  }

  // Main thread.
  std::shared_ptr<Window> window(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> windows() const;
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options);
  // Adds a handler of the window's events: each handler sees every event, in the order they
  // were added, and the default is prevented when any of them answers true. The handlers go
  // with the window.
  void on_window_event(const std::string& label, WindowEventHandler handler);
  Status add_plugin(std::unique_ptr<Plugin> plugin);
  // The commands a page reaches as "plugin:NAME|cmd" (the shell's own "event" ones
  // included), or null when there is no plugin of that name.
  const CommandSet* plugin_commands(std::string_view plugin) const;
  Platform& platform() const;

  // Any thread. Serves generated content under `prefix` (for example "/capture/")
  // of the application origin, ahead of the embedded front end.
  void set_asset_route(std::string prefix, AssetResolver resolver) const;
  void remove_asset_route(const std::string& prefix) const;
  // Any thread. Pictures kept for the pages, served at "/held/<id>.png" of the origin
  // (and their previews at "/held/<id>.preview.png").
  HeldImages& held_images() const;

  // Any thread. Events reach the pages in the order they were emitted.
  void emit(std::string name, Json payload) const;
  // Emits to every page only if the window `via` exists when the event is sent.
  void emit_via(std::string via, std::string name, Json payload) const;
  void emit_to(std::string target, std::string name, Json payload) const;
  // Any thread. The back end's own hearing of an event sent to every page, by the back end
  // or by a page: `handler` runs on the main thread for each one, until unlisten(id).
  std::uint64_t listen(std::string name, std::function<void(const Json& payload)> handler) const;
  void unlisten(std::uint64_t id) const;
  // Main thread, at set-up. An event that reports the back end's own state: a page's emit of it
  // (to every page or to one) is handed to `handler` on the main thread instead of reaching the
  // pages, so a page cannot tell another what the back end never said.
  // A failure the handler answers is the emit's answer.
  void own_page_event(std::string name, std::function<Status(const Json& payload)> handler) const;
  // Any thread. A user action the program saw itself (a press of its shortcut; the windows'
  // clicks and keys are noted by the shell).
  void note_user_action() const;
  // Any thread. Whether a page's request may bring a window forward now: right after a user
  // action, which it uses up (UserActivation).
  bool take_user_activation() const;
  // Any thread. The user's last action is over (the bar hidden by its shortcut): no page's
  // request may use it. The shell does the same when the keyboard leaves the program.
  void spend_user_activation() const;
  void run_on_main(std::function<void()> fn) const;
  template <class F>
  auto run_on_main_and_wait(F&& fn) const -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (is_main_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto fut = task->get_future();
    run_on_main([task] { (*task)(); });
    return fut.get();
  }
  bool is_main_thread() const;
  // Any thread. Ends the loop with `code` once every page has finished the work it keeps for
  // later (a save due in a moment), or after a couple of seconds when one has not.
  void exit(int code) const;

  const Paths& paths() const;
  const HostConfig& config() const;
  Runtime& runtime() const;
  explicit operator bool() const { return static_cast<bool>(core_); }
  std::shared_ptr<AppCore> core() const { return core_; }

 private:
  void* state_ptr(std::type_index type) const;
  [[noreturn]] static void missing_state(const char* name);
  std::shared_ptr<AppCore> core_;
};

struct BuildOptions {
  bool automation = false;
  // Asynchronous command bodies may block their worker (a device open, a capture
  // start), so there are enough that a few slow ones leave the pages' other calls served.
  unsigned workers = 6;
  // Bounds the screen grabs, encodes and file work running at once.
  unsigned blocking_threads = 4;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  template <class T>
  Builder& manage(std::shared_ptr<T> object) {
    return manage_erased(typeid(T), std::static_pointer_cast<void>(std::move(object)));
  }
  Builder& invoke_handler(InvokeHandler handler);
  // Main thread: the page of a window is gone, after the plugins have heard of it
  // (Plugin::page_gone), for the work the invoke handler's commands left running.
  Builder& page_gone_handler(std::function<void(const std::string& window_label)> handler);
  Builder& setup(SetupHook hook);
  // Runs on the main thread as soon as the platform is up, ahead of the plugins' init, the
  // declared windows and the loop: it opens the window the user waits for, so that its
  // page loads while the rest starts. A failure there is the hook's to report.
  Builder& first_window(std::function<void(App&)> hook);
  // Initialises the plugins in order of registration; the first failure stops the build.
  Result<App> build(AppContext context, std::unique_ptr<Platform> platform, BuildOptions options = {});

 private:
  Builder& manage_erased(std::type_index type, std::shared_ptr<void> object);
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Starts the loop: creates the declared windows, calls the setup hook, serves until
// exit. Never returns; ends the process with the requested exit code, or with 101 when a
// plugin's start fails beside the loop.
[[noreturn]] void run_app(App app);

}  // namespace halvora::shell
