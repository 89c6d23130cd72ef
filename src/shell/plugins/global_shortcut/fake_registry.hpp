#pragma once
// The registry without a display, for tests: records the calls, refuses a combination
// registered twice, and fails where the test says so. Main thread only, as the real one.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/plugins/global_shortcut/global_shortcut.hpp"

namespace halvora::shell::plugins::global_shortcut {

class FakeRegistry final : public Registry {
 public:
  Status register_shortcut(const Shortcut& s) override;
  Status unregister_shortcut(const Shortcut& s) override;
  bool is_registered(const Shortcut& s) const override;

  std::vector<std::string> calls;  // "register TEXT" / "unregister TEXT", in order
  std::set<std::string> held;
  std::map<std::string, std::string> refuse_register;    // text -> error
  std::map<std::string, std::string> refuse_unregister;  // text -> error
};

}  // namespace halvora::shell::plugins::global_shortcut
