/*
 * Stands in for a shortcut registry in memory. Shortcuts are compared by their text form, `held`
 * carries the registered ones, and `calls` logs each attempt to register or unregister in order.
 */
#include "shell/plugins/global_shortcut/fake_registry.hpp"

namespace halvora::shell::plugins::global_shortcut {

Status FakeRegistry::register_shortcut(const Shortcut& s) {
  const auto text = to_text(s);
  calls.push_back("register " + text);
  // A planned refusal comes after logging but before `held` changes, so the attempt is recorded
  // and the state stays the same.
  if (auto it = refuse_register.find(text); it != refuse_register.end()) return make_error(it->second);
  if (!held.insert(text).second) return make_error(text + " is already registered");
  return ok();
}

Status FakeRegistry::unregister_shortcut(const Shortcut& s) {
  const auto text = to_text(s);
  calls.push_back("unregister " + text);
  if (auto it = refuse_unregister.find(text); it != refuse_unregister.end()) return make_error(it->second);
  if (!held.erase(text)) return make_error(text + " is not registered");
  return ok();
}

bool FakeRegistry::is_registered(const Shortcut& s) const { return held.count(to_text(s)) != 0; }

}  // namespace halvora::shell::plugins::global_shortcut
