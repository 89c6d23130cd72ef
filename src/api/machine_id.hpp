#pragma once
// The machine identifier sent to the hosted service: the systemd machine id through
// an application-specific keyed hash, written like a GUID. The raw id never leaves.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvora::api {

// None when the file is missing, unreadable or holds nothing but white space.
std::optional<std::string> machine_identifier_from(const std::filesystem::path& machine_id_file);
std::optional<std::string> machine_identifier();  // from /etc/machine-id

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" from the raw machine id text.
std::string derive_machine_identifier(std::string_view raw_machine_id);

}  // namespace halvora::api
