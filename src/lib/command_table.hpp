#pragma once
// The table of the application's commands and the dispatcher the shell calls for
// every page call that is not a plugin command.
#include <optional>
#include <string_view>

#include "shell/app.hpp"
#include "shell/bridge/commands.hpp"

namespace halvora::lib {

enum class CommandKind { sync, async };

struct CommandInfo {
  std::string_view name;
  CommandKind kind;
};

// The 38 commands, in table order.
const std::vector<CommandInfo>& command_table();
std::optional<CommandKind> command_kind(std::string_view name);

// Every body of the table: the window commands of this module plus the modules' own.
shell::CommandSet all_command_bodies();

// Answers the invoke back unanswered when the name is not in the table. A known name
// is always answered: at once (sync, on this thread) or later (async, on the runtime).
std::optional<shell::Invoke> dispatch_command(shell::Invoke invoke, shell::App& app, const shell::CommandSet& bodies);

}  // namespace halvora::lib
