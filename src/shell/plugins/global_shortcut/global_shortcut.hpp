#pragma once
// The global-shortcut plugin ("global-shortcut"): system-wide key combinations on
// X11. It keeps its own registry, so one combination is registered at most once.
// The handler hears a press on the main loop and the release on the plugin's own
// release thread; a held key is reported pressed once.
#include <functional>
#include <memory>

#include "shell/plugin.hpp"
#include "shell/plugins/global_shortcut/shortcut.hpp"

namespace halvora::shell {
class App;
}

namespace halvora::shell::plugins::global_shortcut {

enum class ShortcutState { pressed, released };
using ShortcutHandler = std::function<void(App& app, const Shortcut& shortcut, ShortcutState state)>;

// Registration as the application code sees it. Main thread only.
class Registry {
 public:
  virtual ~Registry() = default;
  // Fails when the combination is registered already or another client holds it.
  virtual Status register_shortcut(const Shortcut& shortcut) = 0;
  virtual Status unregister_shortcut(const Shortcut& shortcut) = 0;
  virtual bool is_registered(const Shortcut& shortcut) const = 0;
};

struct GlobalShortcutPlugin {
  std::unique_ptr<Plugin> plugin;      // hand to App::add_plugin
  std::shared_ptr<Registry> registry;  // usable once the plugin is initialised
};

// `handler` hears every registered shortcut, also those that pages registered.
GlobalShortcutPlugin make_global_shortcut_plugin(ShortcutHandler handler);

}  // namespace halvora::shell::plugins::global_shortcut
