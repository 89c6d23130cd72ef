#pragma once
// The application's own commands: each module adds its commands, with their kind
// beside their body, to one set that the dispatcher looks names up in.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/invoke.hpp"

namespace halvora::shell {

class App;

// A body decodes its arguments (shell/bridge/args.hpp) and answers the responder.
using CommandBody = std::function<void(Invoke& invoke, App& app)>;

// sync: the body runs on the main thread, in the bridge's call. async: it runs on a
// runtime worker and may block there (never on the main thread's answer).
enum class CommandKind { sync, async };

struct Command {
  std::string name;
  CommandKind kind;
  CommandBody body;
};

// Filled once at start-up, then only read (from any thread).
class CommandSet {
 public:
  // A name is added once; adding it again is a programming error and keeps the first.
  void add(std::string name, CommandKind kind, CommandBody body);
  // The command of that exact name, or null.
  const Command* find(std::string_view name) const;
  // Every command, in the order added.
  const std::vector<Command>& commands() const { return commands_; }

  // Runs the command that `invoke` names and answers it: a sync body at once on this
  // (the main) thread, an async body later on a runtime worker. An unknown name is
  // handed back unanswered, for the caller to answer.
  std::optional<Invoke> dispatch(Invoke invoke, App& app) const;
  // The same for the command `name` (a plugin's, whose invoke carries the full
  // "plugin:NAME|cmd"): false, with `invoke` untouched, when there is none.
  bool run(std::string_view name, Invoke& invoke, App& app) const;

  // Work a module's commands leave running for a page: when the page of a window is gone
  // (its process ended, a load replaced it, its window closed), `page_gone` hands the
  // window's label to each, on the main thread, so it can end that page's work.
  void add_page_gone(std::function<void(const std::string& window_label)> hook);
  void page_gone(const std::string& window_label) const;

 private:
  std::vector<Command> commands_;
  std::map<std::string, std::size_t, std::less<>> index_;
  std::vector<std::function<void(const std::string&)>> page_gone_hooks_;
};

}  // namespace halvora::shell
