#pragma once
// What an App handle points at: the shell's state behind the handle, shared by the
// handle's methods (app.cpp), the pages' calls (app_calls.cpp) and events
// (app_events.cpp). Inside the shell only.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/app.hpp"
#include "shell/bridge/held_events.hpp"
#include "shell/user_activation.hpp"

namespace halvora::shell {

struct AppCore final : WindowHost {
  AppContext context;
  Paths paths;
  std::unique_ptr<Platform> platform;
  std::unique_ptr<Runtime> runtime;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;  // fixed after build
  std::vector<std::unique_ptr<Plugin>> plugins;                       // main thread after build
  InvokeHandler invoke_handler;
  std::function<void(const std::string&)> page_gone_handler;
  SetupHook setup;
  std::weak_ptr<AppCore> self;
  std::mutex routes_mutex;
  std::map<std::string, AssetResolver> asset_routes;  // prefix -> resolver
  HeldImages held_images;
  UserActivation activation;

  std::optional<Asset> resolve_asset(const std::string& path);

  // Main thread only.
  std::vector<std::shared_ptr<Window>> windows;  // in creation order
  std::map<std::string, std::vector<WindowEventHandler>> window_handlers;  // in the order added
  struct Listener {
    std::string label;
    std::string event;
  };
  std::map<std::uint64_t, Listener> listeners;
  std::uint64_t next_listener_id = 1;
  std::uint64_t next_event_id = 1;
  HeldEvents held;  // for pages that have not listened yet
  // Windows whose page is starting again: what listens there now is the page going away.
  std::set<std::string> pages_being_replaced;
  struct BackEndListener {
    std::string event;
    std::shared_ptr<std::function<void(const Json&)>> handler;
  };
  std::mutex back_end_mutex;  // any thread registers; the main thread calls
  std::map<std::uint64_t, BackEndListener> back_end_listeners;
  std::uint64_t next_back_end_listener = 1;
  std::map<std::string, std::function<Status(const Json&)>> page_event_owners;  // main thread
  // Hands a page's emit of `name` to its owner, if the back end owns that event, and answers
  // the owner's outcome; none when no one owns it.
  std::optional<Status> hand_to_owner(const std::string& name, const Json& payload);
  bool exiting = false;
  CommandSet event_commands;  // filled once at build

  // Plugins whose start goes on beside the loop, by name, and the calls they hold; a
  // plugin absent here has started.
  struct Starting {
    std::vector<Invoke> held;
    std::optional<std::string> failure;  // set: the start failed, for this reason
  };
  std::map<std::string, Starting> starting;
  // What a failed start does besides refusing the calls (run_app ends the program).
  std::function<void(const std::string& line)> on_start_failed;
  // Registers the plugin (main thread) and follows its start.
  void adopt_plugin(std::unique_ptr<Plugin> plugin);
  void plugin_started(const std::string& name, const Status& status);

  App app() { return App(self.lock()); }
  std::shared_ptr<Window> find_window(std::string_view label) const;

  // --- events (app_events.cpp) ---------------------------------------------------
  void tell_back_end(const std::string& name, const Json& payload);
  // An event for one window starts its page if it has not started (it is then held
  // until the page listens); an event for all reaches the pages that run.
  void broadcast(const std::string& name, const Json& payload, const std::string* only_label);
  // Delivers the events that waited for the page of `label` to listen to `name`, in order.
  void release_held(const std::string& label, const std::string& name);
  void declare_event_commands();
  void drop_listeners(const std::string& label);

  // --- page calls (app_calls.cpp) ------------------------------------------------
  void on_page_call(const std::string& label, bool trusted_origin, Json message, Responder responder) override;
  void accept_page_call(const std::string& label, bool trusted_origin, Json message, Responder responder);
  void route(Invoke invoke);
  // The commands of plugin:NAME: the shell's own "event" ones, or the plugin's.
  const CommandSet* commands_of(std::string_view plugin) const;
  void on_external_navigation(const std::string& label, const std::string& url) override;
  void on_download_ended(const std::string& label, const std::string& path, const std::string& error) override;

  // --- windows and exit (app.cpp) ------------------------------------------------
  // Ends the loop with `code` once the pages have finished their pending work, all asked at once
  // and waited for kPageWorkWait at most; a second request while the first waits changes nothing.
  void exit_after_pages(int code);
  void on_exit_requested() override { exit_after_pages(0); }
  bool on_window_event(const std::string& label, WindowEvent event) override;
  void on_page_reset(const std::string& label) override;
  void on_page_gone(const std::string& label) override;
  void on_page_replaced(const std::string& label) override;
  void on_user_input(const std::string& label) override;
  void on_keyboard_left_program(const std::string& label) override;
};

}  // namespace halvora::shell
