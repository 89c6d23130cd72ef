#pragma once
// The machine's identifier (systemd / D-Bus machine id). Read by the back end only;
// the pages have no grant for it.
#include <filesystem>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace halvora::shell::plugins::machine_uid {

// The first valid id (32 hex digits) among `candidates`.
Result<std::string> read_machine_id(const std::vector<std::filesystem::path>& candidates = {
                                        "/etc/machine-id", "/var/lib/dbus/machine-id"});

}  // namespace halvora::shell::plugins::machine_uid
