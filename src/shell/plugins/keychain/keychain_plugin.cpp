// "plugin:keychain": get_item, save_item, remove_item on the Secret Service, filed
// under the application's identifier. When the Secret Service does not take a saved item (none
// can be reached, its collection is locked, or it fails otherwise), the item is held in this
// process's memory instead (save_item answers {"keptInMemory": true}), so every window reads it
// until Halvora closes; nothing is written to a file.
#include <functional>

#include "shell/app.hpp"
#include "shell/bridge/args.hpp"
#include "shell/plugins/keychain/secret_store.hpp"
#include "shell/plugins/keychain/session_secrets.hpp"
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {
namespace {

using keychain::SecretStore;
using keychain::SessionSecrets;

// What a command does with its key, on the blocking pool: D-Bus round trips (and a possible
// service start) stay off the UI thread.
using KeyJob = std::function<void(const SecretStore& store, SessionSecrets& session, const std::string& key,
                                  Responder& responder)>;

Result<KeyJob> get_item_job(const Args&) {
  return KeyJob([](const SecretStore& store, SessionSecrets& session, const std::string& key, Responder& responder) {
    if (auto held = session.get(key)) return responder.resolve(Json(*held));
    auto value = store.get(key);
    if (!value) return responder.reject(value.message());
    responder.resolve(*value ? Json(**value) : Json(nullptr));
  });
}

Result<KeyJob> save_item_job(const Args& args) {
  auto password = args.required<std::string>("password");
  if (!password) return password.error();
  return KeyJob([password = std::move(*password)](const SecretStore& store, SessionSecrets& session,
                                                  const std::string& key, Responder& responder) mutable {
    if (store.save(key, password)) {
      session.erase(key);
      return responder.resolve(nullptr);
    }
    // Any refusal, not only an unreachable service: a key held by one page alone would
    // leave the other windows without it.
    session.put(key, std::move(password));
    responder.resolve(Json{{"keptInMemory", true}});
  });
}

Result<KeyJob> remove_item_job(const Args&) {
  return KeyJob([](const SecretStore& store, SessionSecrets& session, const std::string& key, Responder& responder) {
    // The run's copy goes at once; the answer says whether the Secret Service still may hold
    // one (an older copy from an earlier run), so the page can try again later.
    session.erase(key);
    responder.answer(store.remove(key));
  });
}

class KeychainPlugin final : public Plugin {
 public:
  KeychainPlugin() {
    declare("get_item", on_key(get_item_job));
    declare("save_item", on_key(save_item_job));
    declare("remove_item", on_key(remove_item_job));
  }
  std::string name() const override { return "keychain"; }

  Status init(App& app) override {
    store_ = std::make_shared<SecretStore>(app.config().identifier.empty() ? "com.corvane.Halvora"
                                                                           : app.config().identifier);
    return ok();
  }

 private:
  // The body of a command on one non-empty `key`: `prepare` reads the command's other
  // arguments and gives the job, or the call's refusal.
  template <class Prepare>
  CommandBody on_key(Prepare prepare) {
    return [this, prepare](Invoke& invoke, App& app) {
      Args args(invoke);
      auto key = args.required<std::string>("key");
      if (!key) return invoke.responder.reject(key.message());
      if (key->empty()) return invoke.responder.reject("The key must not be empty");
      Result<KeyJob> job = prepare(args);
      if (!job) return invoke.responder.reject(job.message());
      app.runtime().spawn_blocking([store = store_, session = session_, key = std::move(*key), job = std::move(*job),
                                    responder = std::make_shared<Responder>(std::move(invoke.responder))] {
        job(*store, *session, key, *responder);
      });
    };
  }

  std::shared_ptr<SecretStore> store_;
  std::shared_ptr<SessionSecrets> session_ = std::make_shared<SessionSecrets>();
};

}  // namespace

std::unique_ptr<Plugin> make_keychain_plugin() { return std::make_unique<KeychainPlugin>(); }

}  // namespace halvora::shell::plugins
