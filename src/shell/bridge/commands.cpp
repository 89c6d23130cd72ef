/*
 * Looks commands up through a map from name to position in the vector and runs them. Sync bodies
 * borrow the caller's invoke; async ones take it over. Page-gone hooks run in the order added.
 */
#include "shell/bridge/commands.hpp"

#include <cassert>
#include <memory>

#include "shell/app.hpp"

namespace halvora::shell {

void CommandSet::add(std::string name, CommandKind kind, CommandBody body) {
  assert(body && "a command needs a body");
  auto [it, added] = index_.emplace(name, commands_.size());
  assert(added && "a command name is added once");
  if (!added) return;
  commands_.push_back(Command{std::move(name), kind, std::move(body)});
}

const Command* CommandSet::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &commands_[it->second];
}

std::optional<Invoke> CommandSet::dispatch(Invoke invoke, App& app) const {
  if (run(invoke.name, invoke, app)) return std::nullopt;
  return invoke;
}

bool CommandSet::run(std::string_view name, Invoke& invoke, App& app) const {
  const Command* command = find(name);
  if (!command) return false;
  if (command->kind == CommandKind::sync) {
    command->body(invoke, app);
    return true;
  }
  // The responder makes `Invoke` move-only, so a shared pointer keeps the task copyable. `name`
  // may be a view of `invoke.name`, which this move takes away, so it is not read from here on.
  auto shared = std::make_shared<Invoke>(std::move(invoke));
  app.runtime().spawn([shared, body = command->body, app]() mutable { body(*shared, app); });
  return true;
}

void CommandSet::add_page_gone(std::function<void(const std::string&)> hook) {
  page_gone_hooks_.push_back(std::move(hook));
}

void CommandSet::page_gone(const std::string& window_label) const {
  for (const auto& hook : page_gone_hooks_) hook(window_label);
}

}  // namespace halvora::shell
