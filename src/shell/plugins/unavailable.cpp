/*
 * Stands in for a plugin under the name it is given: handle answers false for every command and
 * leaves the call and the app untouched.
 */
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {
namespace {
class UnavailablePlugin final : public Plugin {
 public:
  explicit UnavailablePlugin(const char* name) : name_(name) {}
  std::string name() const override { return name_; }
  bool handle(const std::string&, Invoke&, App&) override { return false; }

 private:
  std::string name_;
};
}  // namespace

std::unique_ptr<Plugin> make_unavailable_plugin(const char* name) { return std::make_unique<UnavailablePlugin>(name); }
}  // namespace halvora::shell::plugins
