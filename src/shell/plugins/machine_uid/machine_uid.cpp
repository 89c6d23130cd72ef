/*
 * Takes the machine's identifier from the first listed file that holds a well-formed one, and
 * supplies a plugin object that only reports its name.
 */
#include "shell/plugins/machine_uid/machine_uid.hpp"

#include <cctype>
#include <fstream>

#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {

namespace machine_uid {

Result<std::string> read_machine_id(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& path : candidates) {
    std::ifstream in(path);
    std::string id;
    // Extraction stops at white space, so a final newline is not counted in the 32; a missing or
    // empty file fails here and the next candidate is tried.
    if (!(in >> id) || id.size() != 32) continue;
    bool hex = true;
    for (char c : id) hex &= std::isxdigit(static_cast<unsigned char>(c)) != 0;
    if (hex) return id;
  }
  return make_error("Failed to read the machine id");
}

}  // namespace machine_uid

namespace {
// Registered for the order of start-up; it declares no page command.
class MachineUidPlugin final : public Plugin {
 public:
  std::string name() const override { return "machine-uid"; }
};
}  // namespace

std::unique_ptr<Plugin> make_machine_uid_plugin() { return std::make_unique<MachineUidPlugin>(); }

}  // namespace halvora::shell::plugins
