// "plugin:keychain": get_item, save_item, remove_item on the Secret Service, filed
// under the application's identifier. When the Secret Service does not take a saved item (none
// can be reached, its collection is locked, or it fails otherwise), the item is held in this
// process's memory instead (save_item answers {"keptInMemory": true}), so every window reads it
// until Halvora closes; nothing is written to a file.
#include "shell/app.hpp"
#include "shell/bridge/args.hpp"
#include "shell/plugins/keychain/secret_store.hpp"
#include "shell/plugins/keychain/session_secrets.hpp"
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {
namespace {

class KeychainPlugin final : public Plugin {
 public:
  KeychainPlugin() {
    for (const char* command : {"get_item", "save_item", "remove_item"})
      declare(command,
              [this, command = std::string(command)](Invoke& invoke, App& app) { serve(command, invoke, app); });
  }
  std::string name() const override { return "keychain"; }

  Status init(App& app) override {
    store_ = std::make_shared<keychain::SecretStore>(app.config().identifier.empty() ? "com.corvane.Halvora"
                                                                                     : app.config().identifier);
    return ok();
  }

  bool serve(const std::string& command, Invoke& invoke, App& app) {
    Args args(invoke);
    auto key = args.required<std::string>("key");
    if (!key) return invoke.responder.reject(key.message()), true;
    if (key->empty()) return invoke.responder.reject("The key must not be empty"), true;
    std::optional<std::string> password;
    if (command == "save_item") {
      auto p = args.required<std::string>("password");
      if (!p) return invoke.responder.reject(p.message()), true;
      password = std::move(*p);
    }
    // D-Bus round trips (and a possible service start) stay off the UI thread.
    app.runtime().spawn_blocking([store = store_, session = session_, command, key = std::move(*key), password = std::move(password),
                                  responder = std::make_shared<Responder>(std::move(invoke.responder))]() mutable {
      if (command == "get_item") {
        if (auto held = session->get(key)) return responder->resolve(Json(*held));
        auto value = store->get(key);
        if (!value) return responder->reject(value.message());
        responder->resolve(*value ? Json(**value) : Json(nullptr));
      } else if (command == "save_item") {
        auto saved = store->save(key, *password);
        if (saved) {
          session->erase(key);
          return responder->resolve(nullptr);
        }
        // Any refusal, not only an unreachable service: a key held by one page alone would
        // leave the other windows without it.
        session->put(key, std::move(*password));
        responder->resolve(Json{{"keptInMemory", true}});
      } else {
        // The run's copy goes at once; the answer says whether the Secret Service still may hold
        // one (an older copy from an earlier run), so the page can try again later.
        session->erase(key);
        responder->answer(store->remove(key));
      }
    });
    return true;
  }

 private:
  std::shared_ptr<keychain::SecretStore> store_;
  std::shared_ptr<keychain::SessionSecrets> session_ = std::make_shared<keychain::SessionSecrets>();
};

}  // namespace

std::unique_ptr<Plugin> make_keychain_plugin() { return std::make_unique<KeychainPlugin>(); }

}  // namespace halvora::shell::plugins
