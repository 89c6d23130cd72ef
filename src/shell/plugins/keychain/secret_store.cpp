#include "shell/plugins/keychain/secret_store.hpp"

#include <memory>

#include <libsecret/secret.h>

#include "shell/glib_ptr.hpp"

namespace halvora::shell::plugins::keychain {
namespace {

using ErrorPtr = GPtr<GError>;
using HashPtr = GPtr<GHashTable>;

// Failures of reaching the service (no bus, no service on it) read differently from
// failures of the service itself.
StoreError describe(const std::string& step, const GError* e) {
  const std::string cause = e && e->message ? e->message : "unknown error";
  if (e && (e->domain == G_IO_ERROR || e->domain == G_DBUS_ERROR || e->domain == G_SPAWN_ERROR))
    return {StoreError::Kind::unavailable,
            std::string(kUnavailable) + "no Secret Service could be reached (" + cause + ")"};
  return {StoreError::Kind::failed, step + cause};
}

}  // namespace

struct SecretStore::Impl {
  std::string service;
  std::string schema_name;
  SecretSchema schema{};

  HashPtr attributes(const std::string& key) const {
    HashPtr h(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(h.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(h.get(), const_cast<char*>("account"), const_cast<char*>(key.c_str()));
    return h;
  }
};

SecretStore::SecretStore(std::string service) : impl_(std::make_unique<Impl>()) {
  impl_->service = std::move(service);
  impl_->schema_name = impl_->service + ".Credential";
  impl_->schema.name = impl_->schema_name.c_str();
  impl_->schema.flags = SECRET_SCHEMA_NONE;
  impl_->schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  impl_->schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  impl_->schema.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
}

SecretStore::~SecretStore() = default;

StoreResult<std::optional<std::string>> SecretStore::get(const std::string& key) const {
  auto attrs = impl_->attributes(key);
  GError* raw = nullptr;
  gchar* password = secret_password_lookupv_sync(&impl_->schema, attrs.get(), nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return describe("Failed to read item: ", error.get());
  if (!password) {
    // A lookup passes over items in a locked collection without a word: such a key is
    // there but cannot be read now, which is not the same as no key at all.
    GList* found = secret_service_search_sync(nullptr, &impl_->schema, attrs.get(), SECRET_SEARCH_ALL, nullptr, &raw);
    error.reset(raw);
    if (error) return describe("Failed to read item: ", error.get());
    bool locked = false;
    for (GList* it = found; it; it = it->next) locked = locked || secret_item_get_locked(SECRET_ITEM(it->data));
    g_list_free_full(found, g_object_unref);
    if (locked) return StoreError{StoreError::Kind::failed, "Failed to read item: " + std::string(kLockedItem)};
    return std::optional<std::string>{};
  }
  std::string value(password);
  secret_password_free(password);  // wipes the copy libsecret held
  return std::optional<std::string>(std::move(value));
}

StoreResult<void> SecretStore::save(const std::string& key, const std::string& password) const {
  auto attrs = impl_->attributes(key);
  const std::string label = impl_->service + ": " + key;
  GError* raw = nullptr;
  const gboolean stored = secret_password_storev_sync(&impl_->schema, attrs.get(), SECRET_COLLECTION_DEFAULT,
                                                      label.c_str(), password.c_str(), nullptr, &raw);
  ErrorPtr error(raw);
  if (!stored) return describe("Failed to save item: ", error.get());
  return {};
}

bool SecretStore::takes_keys_now() const {
  GError* raw = nullptr;
  GPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw));
  ErrorPtr error(raw);
  if (!service) return false;
  // Looked up anew for every call: the collection may have been unlocked since the last one.
  GPtr<SecretCollection> collection(secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                                     SECRET_COLLECTION_NONE, nullptr, &raw));
  error.reset(raw);
  return collection && !secret_collection_get_locked(collection.get());
}

StoreResult<void> SecretStore::remove(const std::string& key) const {
  auto attrs = impl_->attributes(key);
  GError* raw = nullptr;
  const gboolean cleared = secret_password_clearv_sync(&impl_->schema, attrs.get(), nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return describe("Failed to remove item: ", error.get());
  if (cleared) return {};
  // Nothing cleared: either nothing is held, or the item sits in a locked collection, which
  // clearing passes over without a word. Deleting it names the reason.
  GList* found = secret_service_search_sync(nullptr, &impl_->schema, attrs.get(), SECRET_SEARCH_ALL, nullptr, &raw);
  error.reset(raw);
  if (error) return describe("Failed to remove item: ", error.get());
  StoreResult<void> result;
  for (GList* it = found; it; it = it->next) {
    if (result && !secret_item_delete_sync(SECRET_ITEM(it->data), nullptr, &raw)) {
      error.reset(raw);
      result = describe("Failed to remove item: ", error.get());
    }
  }
  g_list_free_full(found, g_object_unref);
  return result;
}

}  // namespace halvora::shell::plugins::keychain
