#pragma once
// The settings record and its file text: pure logic, no I/O.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/decode.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"

namespace halvora::settings_store {

inline constexpr std::string_view kSelectedModelKey = "selected_Halvora_model";

// The whole content of the settings file.
struct SecureStorage {
  std::optional<std::string> selected_model;  // the front end's Model JSON, kept as handed over
  bool operator==(const SecureStorage&) const = default;
};

// One entry of `secure_storage_save`: object {key, value} or array [key, value].
struct StorageItem {
  std::string key;
  std::string value;
};
Result<StorageItem> decode_json(const Json& value, std::type_identity<StorageItem>);

// Reads the file text: one object, "selected_Halvora_model" a string or null (missing
// reads as null), other members skipped. The error is the reader's text.
Result<SecureStorage> parse_storage(std::string_view text);
// Compact JSON with every field present.
Result<std::string> serialize_storage(const SecureStorage& record);
// The record as `secure_storage_get` answers it.
Json storage_to_json(const SecureStorage& record);

// Applies the items in order; the first unknown key fails with "Invalid storage key: KEY"
// and leaves `record` unchanged.
Status apply_items(SecureStorage& record, const std::vector<StorageItem>& items);
Status apply_removals(SecureStorage& record, const std::vector<std::string>& keys);

}  // namespace halvora::settings_store
