/*
 * Converts the settings record to and from its JSON text and edits it by storage key, all in
 * memory. Saves and removals share one key lookup and work on a copy, which replaces the caller's
 * record only once every key has been accepted. Failures travel back as results, the JSON
 * library's exceptions included.
 */
#include "settings_store/settings_record.hpp"

#include "shell/json_strict.hpp"

namespace halvora::settings_store {

namespace {

// The fixed key set: each storage key names one field of the record.
std::optional<std::string>* field_for(SecureStorage& record, std::string_view key) {
  // The pointer leads into the record passed in, so it is good only while that record lives.
  if (key == kSelectedModelKey) return &record.selected_model;
  return nullptr;
}

Error invalid_key(const std::string& key) { return make_error("Invalid storage key: " + key); }

}  // namespace

Result<StorageItem> decode_json(const Json& value, std::type_identity<StorageItem>) {
  shell::RecordReader reader(value, "StorageItem", 2);
  if (!reader) return reader.error();
  auto key = reader.field<std::string>("key");
  if (!key) return key.error();
  auto item_value = reader.field<std::string>("value");
  if (!item_value) return item_value.error();
  return StorageItem{std::move(*key), std::move(*item_value)};
}

Result<SecureStorage> parse_storage(std::string_view text) {
  auto doc = shell::parse_strict_json(text);
  if (!doc) return doc.error();
  if (!doc->is_object()) return shell::invalid_type(*doc, "struct SecureStorage");
  SecureStorage record;
  if (auto it = doc->find(std::string(kSelectedModelKey)); it != doc->end()) {
    if (it->is_string())
      record.selected_model = it->get<std::string>();
    else if (!it->is_null())
      return shell::invalid_type(*it, "a string");
  }
  return record;
}

Json storage_to_json(const SecureStorage& record) {
  Json out = Json::object();
  out[std::string(kSelectedModelKey)] = record.selected_model ? Json(*record.selected_model) : Json(nullptr);
  return out;
}

Result<std::string> serialize_storage(const SecureStorage& record) {
  try {
    return storage_to_json(record).dump();
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    // Drops the library's own tag, up to and including "] ": "[json.exception.type_error.316]
    // invalid byte" becomes "invalid byte". Text without the tag stays whole.
    if (auto p = what.find("] "); what.rfind("[json.exception.", 0) == 0 && p != std::string::npos)
      what.erase(0, p + 2);
    return make_error(what);
  }
}

Status apply_items(SecureStorage& record, const std::vector<StorageItem>& items) {
  // With one good key followed by an unknown one, the good change is made to this copy only and is
  // lost with it.
  SecureStorage next = record;
  for (const auto& item : items) {
    auto* field = field_for(next, item.key);
    if (!field) return invalid_key(item.key);
    *field = item.value;
  }
  record = std::move(next);
  return ok();
}

Status apply_removals(SecureStorage& record, const std::vector<std::string>& keys) {
  SecureStorage next = record;
  for (const auto& key : keys) {
    auto* field = field_for(next, key);
    if (!field) return invalid_key(key);
    // Removing a value that is already absent succeeds too; the file then holds null for it.
    field->reset();
  }
  record = std::move(next);
  return ok();
}

}  // namespace halvora::settings_store
