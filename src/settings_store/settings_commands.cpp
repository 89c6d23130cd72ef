/*
 * Registers the page commands that read, save and remove stored settings. Each handler is a thin
 * layer: it parses its arguments, passes them with the application data directory to a storage
 * function, and turns the outcome into a reply. No record is cached between calls.
 */
#include "settings_store/settings_commands.hpp"

#include "settings_store/settings_file.hpp"
#include "shell/app.hpp"
#include "shell/bridge/args.hpp"

namespace halvora::settings_store {

void register_settings_commands(shell::CommandSet& commands) {
  commands.add("secure_storage_get", shell::CommandKind::async, [](shell::Invoke& inv, shell::App& app) {
    auto record = storage_get(app.paths().app_data);
    if (!record) return inv.responder.reject(record.message());
    inv.responder.resolve(storage_to_json(*record));
  });
  commands.add("secure_storage_save", shell::CommandKind::async, [](shell::Invoke& inv, shell::App& app) {
    // The whole list is parsed before the storage is touched, so one unreadable item rejects the
    // call with nothing saved.
    auto items = shell::Args(inv).required<std::vector<StorageItem>>("items");
    if (!items) return inv.responder.reject(items.message());
    inv.responder.answer(storage_save(app.paths().app_data, *items));
  });
  // Takes a list of keys, so a page can drop several entries in one call.
  commands.add("secure_storage_remove", shell::CommandKind::async, [](shell::Invoke& inv, shell::App& app) {
    auto keys = shell::Args(inv).required<std::vector<std::string>>("keys");
    if (!keys) return inv.responder.reject(keys.message());
    inv.responder.answer(storage_remove(app.paths().app_data, *keys));
  });
}

}  // namespace halvora::settings_store
