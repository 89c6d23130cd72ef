// "plugin:keychain": get_item, save_item, remove_item on the Secret Service, filed
// under the application's identifier, and keep_held_items. When the Secret Service does not take a saved item (none
// can be reached, its collection is locked, or it fails otherwise), the item is held in this
// process's memory instead (save_item answers {"keptInMemory": true}), so every window reads it
// until Halvora closes; nothing is written to a file. The next get_item or save_item that finds
// the Secret Service taking keys writes the held ones there, so they outlast the run.
#include <functional>

#include "shell/app.hpp"
#include "shell/bridge/args.hpp"
#include "shell/plugins/keychain/secret_store.hpp"
#include "shell/plugins/keychain/session_secrets.hpp"
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {
namespace {

using keychain::KeyOrder;
using keychain::SecretStore;
using keychain::SessionSecrets;

// The Secret Service and the keys this run holds in memory, shared by the calls in flight.
struct Keys {
  explicit Keys(std::string service) : store(std::move(service)) {}
  SecretStore store;
  SessionSecrets session;
  KeyOrder order;
};

// What a command does with its key, on the keychain's own threads: D-Bus round trips (and a
// possible service start) stay off the UI thread, and a Secret Service that never answers holds
// up only other key calls, never the blocking pool that screenshots and file work need. Runs
// holding the key's lock.
using KeyJob = std::function<void(Keys& keys, const std::string& key, Responder& responder)>;

// Writes the held keys to the Secret Service when `takes_keys` (it takes them without asking
// the user), dropping each from memory when it is kept there; a save replaces the item an
// earlier run left under that key. One that fails stays held.
void write_held_keys(Keys& keys, bool takes_keys) {
  if (!takes_keys) return;
  for (const auto& [key, value] : keys.session.held()) {
    auto order = keys.order.lock(key);
    // Saved anew or removed since it was looked at: that call had the last word.
    if (keys.session.get(key) != value) continue;
    if (keys.store.save(key, value)) keys.session.erase(key);
  }
}

void keep_held_keys(Keys& keys) {
  if (!keys.session.held().empty()) write_held_keys(keys, keys.store.takes_keys_now());
}

// {"held": the keys still held in memory only, "takesKeys": whether the keyring takes keys now}.
Json keep_held_items(Keys& keys) {
  const bool takes_keys = keys.store.takes_keys_now();
  write_held_keys(keys, takes_keys);
  Json held = Json::array();
  for (const auto& entry : keys.session.held()) held.push_back(entry.first);
  return Json{{"held", std::move(held)}, {"takesKeys", takes_keys}};
}

Result<KeyJob> get_item_job(const Args&) {
  return KeyJob([](Keys& keys, const std::string& key, Responder& responder) {
    if (auto held = keys.session.get(key)) return responder.resolve(Json(*held));
    auto value = keys.store.get(key);
    if (!value) return responder.reject(value.message());
    responder.resolve(*value ? Json(**value) : Json(nullptr));
  });
}

Result<KeyJob> save_item_job(const Args& args) {
  auto password = args.required<std::string>("password");
  if (!password) return password.error();
  return KeyJob([password = std::move(*password)](Keys& keys, const std::string& key, Responder& responder) mutable {
    if (keys.store.save(key, password)) {
      keys.session.erase(key);
      return responder.resolve(nullptr);
    }
    // Any refusal, not only an unreachable service: a key held by one page alone would
    // leave the other windows without it.
    keys.session.put(key, std::move(password));
    responder.resolve(Json{{"keptInMemory", true}});
  });
}

Result<KeyJob> remove_item_job(const Args&) {
  return KeyJob([](Keys& keys, const std::string& key, Responder& responder) {
    // The run's copy goes at once; the answer says whether the Secret Service still may hold
    // one (an older copy from an earlier run), so the page can try again later.
    keys.session.erase(key);
    responder.answer(keys.store.remove(key));
  });
}

// Key calls that wait on the Secret Service at once; more wait their turn.
constexpr unsigned keychain_threads = 2;

// Whether a command first writes the held keys to the Secret Service.
enum class HeldKeys { keep, leave };

class KeychainPlugin final : public Plugin {
 public:
  KeychainPlugin() {
    declare("get_item", on_key(get_item_job, HeldKeys::keep));
    declare("save_item", on_key(save_item_job, HeldKeys::keep));
    declare("remove_item", on_key(remove_item_job, HeldKeys::leave));
    declare("keep_held_items", [this](Invoke& invoke, App& app) {
      app.runtime().spawn_on("keychain", keychain_threads,
                             [keys = keys_, responder = std::make_shared<Responder>(std::move(invoke.responder))] {
                               responder->resolve(keep_held_items(*keys));
                             });
    });
  }
  std::string name() const override { return "keychain"; }

  Status init(App& app) override {
    keys_ = std::make_shared<Keys>(app.config().identifier.empty() ? "com.corvane.Halvora" : app.config().identifier);
    return ok();
  }

 private:
  // The body of a command on one non-empty `key`: `prepare` reads the command's other
  // arguments and gives the job, or the call's refusal.
  template <class Prepare>
  CommandBody on_key(Prepare prepare, HeldKeys held) {
    return [this, prepare, held](Invoke& invoke, App& app) {
      Args args(invoke);
      auto key = args.required<std::string>("key");
      if (!key) return invoke.responder.reject(key.message());
      if (key->empty()) return invoke.responder.reject("The key must not be empty");
      Result<KeyJob> job = prepare(args);
      if (!job) return invoke.responder.reject(job.message());
      app.runtime().spawn_on("keychain", keychain_threads,
                             [keys = keys_, held, key = std::move(*key), job = std::move(*job),
                              responder = std::make_shared<Responder>(std::move(invoke.responder))] {
                               if (held == HeldKeys::keep) keep_held_keys(*keys);
                               auto order = keys->order.lock(key);
                               job(*keys, key, *responder);
                             });
    };
  }

  std::shared_ptr<Keys> keys_;
};

}  // namespace

std::unique_ptr<Plugin> make_keychain_plugin() { return std::make_unique<KeychainPlugin>(); }

}  // namespace halvora::shell::plugins
