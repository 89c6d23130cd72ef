#pragma once
// A plugin serves the page commands "plugin:NAME|cmd". The shell checks the grants
// before calling handle(), and passes the grant's scope in Invoke::scope.
#include <string>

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
  // Called on the main thread for a granted command. Answers false (leaving the
  // invoke untouched) when the plugin has no such command; otherwise the plugin owns
  // the responder and answers it, now or later from any thread.
  virtual bool handle(const std::string& command, Invoke& invoke, App& app) = 0;
};

}  // namespace halvora::shell
