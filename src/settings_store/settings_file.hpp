#pragma once
// The settings file "secure_storage.json" in the application data directory.
//
// Every operation here takes one process-wide lock for its whole read (and
// read-change-write), and the file is replaced by writing a temporary file in the
// same folder and renaming it over the old one, so no reader ever sees a half-written
// file and two writers never interleave. A temporary file is locked (flock) while its
// writer lives. Callable from any thread; blocking I/O.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings_store/settings_record.hpp"
#include "shell/result.hpp"

namespace halvora::settings_store {

// The file's path; creates the directory (mode 0700) when it is missing.
// Fails with "Failed to get app data directory: ..." or "Failed to create app data directory: ...".
Result<std::filesystem::path> secure_storage_path(const std::filesystem::path& app_data);

// The stored "selected_Halvora_model" text (not parsed), or none when the file is
// missing or the value is null. Fails with the path messages above, "Failed to read
// storage file: ..." or "Failed to parse storage file: ...". For the hosted client.
Result<std::optional<std::string>> read_selected_model(const std::filesystem::path& app_data);

// Removes the temporary files that writers killed before their rename (kill -9, a
// crash, a power cut) left in `app_data`; one a running writer holds is kept. Called
// at start-up; finds nothing to do when all went well.
void remove_left_temporary_files(const std::filesystem::path& app_data);

// The three commands' bodies, with their exact failure texts.
Result<SecureStorage> storage_get(const std::filesystem::path& app_data);
Status storage_save(const std::filesystem::path& app_data, const std::vector<StorageItem>& items);
Status storage_remove(const std::filesystem::path& app_data, const std::vector<std::string>& keys);

}  // namespace halvora::settings_store
