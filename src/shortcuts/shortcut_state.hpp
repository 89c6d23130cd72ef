#pragma once
// Managed state of the global shortcuts.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/result.hpp"

namespace halvora::shell {
class App;
}
namespace halvora::shell::plugins::global_shortcut {
class Registry;
}

namespace halvora::shortcuts {

// The overlay's visibility as the shortcuts see it (flipped by "toggle_window").
struct WindowVisibility {
  std::mutex mutex;
  bool visible = false;
};

// What the shortcut code uses of the rest of the application. Set by the set-up
// hook on the main thread and read there only.
struct ShortcutHooks {
  std::shared_ptr<shell::plugins::global_shortcut::Registry> registry;
  // Shows and focuses the dashboard, creating it when missing.
  std::function<Status(shell::App&)> show_dashboard;
};

// Action name -> the shortcut text registered for it.
struct RegisteredShortcuts {
  std::mutex mutex;
  std::map<std::string, std::string> by_action;
  // Every (action, text) this module registered with the plugin and has not let go
  // of: also those that a later entry of the same action displaced from by_action,
  // and those whose unregistration failed. Guarded by `mutex`.
  std::vector<std::pair<std::string, std::string>> held;
  ShortcutHooks hooks;
};

// Move direction -> stop flag of its running repeat.
struct MoveWindowState {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> stop_flags;
};

}  // namespace halvora::shortcuts
