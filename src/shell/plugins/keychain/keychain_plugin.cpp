// "plugin:keychain": get_item, save_item, remove_item on the Secret Service, filed
// under the application's identifier.
#include "shell/app.hpp"
#include "shell/bridge/args.hpp"
#include "shell/plugins/keychain/secret_store.hpp"
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {
namespace {

class KeychainPlugin final : public Plugin {
 public:
  std::string name() const override { return "keychain"; }

  Status init(App& app) override {
    store_ = std::make_shared<keychain::SecretStore>(app.config().identifier.empty() ? "com.corvane.Halvora"
                                                                                     : app.config().identifier);
    return ok();
  }

  bool handle(const std::string& command, Invoke& invoke, App& app) override {
    if (command != "get_item" && command != "save_item" && command != "remove_item") return false;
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
    app.runtime().spawn_blocking([store = store_, command, key = std::move(*key), password = std::move(password),
                                  responder = std::make_shared<Responder>(std::move(invoke.responder))]() mutable {
      if (command == "get_item") {
        auto value = store->get(key);
        if (!value) return responder->reject(value.message());
        responder->resolve(*value ? Json(**value) : Json(nullptr));
      } else if (command == "save_item") {
        responder->answer(store->save(key, *password));
      } else {
        responder->answer(store->remove(key));
      }
    });
    return true;
  }

 private:
  std::shared_ptr<keychain::SecretStore> store_;
};

}  // namespace

std::unique_ptr<Plugin> make_keychain_plugin() { return std::make_unique<KeychainPlugin>(); }

}  // namespace halvora::shell::plugins
