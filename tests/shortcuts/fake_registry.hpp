#pragma once
// The global-shortcut plugin's registry without a display: records the calls,
// refuses a combination registered twice, and fails where a test says so.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/plugins/global_shortcut/global_shortcut.hpp"

namespace halvora::shortcuts::testing {

namespace gs = shell::plugins::global_shortcut;

class FakeRegistry final : public gs::Registry {
 public:
  Status register_shortcut(const gs::Shortcut& s) override {
    const auto text = gs::to_text(s);
    calls.push_back("register " + text);
    if (auto it = refuse_register.find(text); it != refuse_register.end()) return make_error(it->second);
    if (!held.insert(text).second) return make_error(text + " is already registered");
    return ok();
  }
  Status unregister_shortcut(const gs::Shortcut& s) override {
    const auto text = gs::to_text(s);
    calls.push_back("unregister " + text);
    if (auto it = refuse_unregister.find(text); it != refuse_unregister.end()) return make_error(it->second);
    if (!held.erase(text)) return make_error(text + " is not registered");
    return ok();
  }
  bool is_registered(const gs::Shortcut& s) const override { return held.count(gs::to_text(s)) != 0; }

  std::vector<std::string> calls;
  std::set<std::string> held;
  std::map<std::string, std::string> refuse_register;    // text -> error
  std::map<std::string, std::string> refuse_unregister;  // text -> error
};

}  // namespace halvora::shortcuts::testing
