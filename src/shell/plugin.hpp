#pragma once
// A plugin serves the page commands "plugin:NAME|cmd" that it declares in its own
// command table. The shell checks the grants before running one, and passes the
// grant's scope in Invoke::scope.
#include <functional>
#include <string>
#include <string_view>

#include "shell/bridge/commands.hpp"
#include "shell/bridge/invoke.hpp"
#include "shell/result.hpp"

namespace halvora::shell {

class App;
struct AppContext;
struct Paths;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called once when the application is built, before the platform starts: a plugin may
  // begin slow work here on its own threads, for init() to wait for. Not called for a
  // plugin added later.
  virtual void prepare(const AppContext& /*context*/, const Paths& /*paths*/) {}
  // Called once when the application is built (or when the plugin is added later).
  virtual Status init(App& /*app*/) { return ok(); }
  // Called once after init(), for a start that goes on beside the loop (a database
  // migrating on its own thread): the plugin calls `done` once, from any thread, when it
  // has started. Until then the shell holds the plugin's commands; a failed start refuses
  // them with its reason.
  virtual void when_started(std::function<void(Status)> done) { done(ok()); }

  // Main thread. The page of the window `window_label` is gone: its process ended, or the page a
  // load brought replaced it. No answer reaches it any more, so a plugin may stop the work its
  // calls left pending.
  virtual void page_gone(const std::string& /*window_label*/) {}

  // The commands it serves, by their name after the bar; declared by the constructor,
  // only read afterwards (from any thread).
  const CommandSet& commands() const { return commands_; }

  // Runs the granted command `command` (main thread), as CommandSet::dispatch runs
  // one. Answers false, leaving the invoke untouched, when the plugin has no such
  // command; otherwise the body owns the responder and answers it, now or later.
  bool handle(std::string_view command, Invoke& invoke, App& app) const { return commands_.run(command, invoke, app); }

 protected:
  // For the constructor. A sync body runs in the bridge's call on the main thread and
  // hands slow work on itself; an async one runs on a runtime worker.
  void declare(std::string command, CommandBody body, CommandKind kind = CommandKind::sync) {
    commands_.add(std::move(command), kind, std::move(body));
  }

 private:
  CommandSet commands_;
};

}  // namespace halvora::shell
