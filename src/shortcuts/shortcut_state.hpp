#pragma once
// Managed state of the global shortcuts.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace halvora::shortcuts {

// The overlay's visibility as the shortcuts see it (flipped by "toggle_window").
struct WindowVisibility {
  std::mutex mutex;
  bool visible = false;
};

// Action name -> the shortcut text registered for it.
struct RegisteredShortcuts {
  std::mutex mutex;
  std::map<std::string, std::string> by_action;
};

// Move direction -> stop flag of its running repeat.
struct MoveWindowState {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> stop_flags;
};

}  // namespace halvora::shortcuts
