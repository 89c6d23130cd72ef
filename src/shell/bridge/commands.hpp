#pragma once
// Bodies of the application's own commands, supplied by the modules. The command
// table (names and sync/async kind) lives with the dispatcher; a module only
// provides the body for its names.
#include <functional>
#include <map>
#include <string>

#include "shell/bridge/invoke.hpp"

namespace halvora::shell {

class App;

// A body decodes its arguments (shell/bridge/args.hpp) and answers the responder.
// Sync bodies run on the main thread; async bodies on a runtime worker.
using CommandBody = std::function<void(Invoke& invoke, App& app)>;

class CommandSet {
 public:
  void add(const std::string& name, CommandBody body) { bodies_[name] = std::move(body); }
  const CommandBody* find(const std::string& name) const {
    auto it = bodies_.find(name);
    return it == bodies_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, CommandBody> bodies_;
};

}  // namespace halvora::shell
