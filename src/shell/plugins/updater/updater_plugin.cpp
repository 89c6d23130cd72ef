// "plugin:updater": check, download, install, download_and_install. Progress goes to
// the pages as "updater://download-progress".
#include "shell/plugins/updater/updater_plugin.hpp"

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include <spawn.h>
#include <unistd.h>

#include "shell/app.hpp"
#include "shell/log.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/updater/updater.hpp"

// POSIX leaves this declaration to the program; start_program passes it on so that the new process
// inherits this one's environment.
extern char** environ;

namespace halvora::shell::plugins {
namespace {

constexpr const char* progress_event = "updater://download-progress";
// The panel shows "Ready - Restarting..." and expects the new version about this much later.
constexpr std::chrono::milliseconds restart_delay{2000};

// An unknown date, body or download page is sent as null rather than left out, so a page finds the
// same five keys in each answer.
Json release_json(const updater::Release& r, const updater::Settings& settings) {
  Json out = Json::object();
  out["version"] = r.version;
  out["currentVersion"] = settings.current_version;
  out["date"] = r.pub_date ? Json(*r.pub_date) : Json(nullptr);
  out["body"] = r.notes ? Json(*r.notes) : Json(nullptr);
  out["downloadPage"] = settings.download_page.empty() ? Json(nullptr) : Json(settings.download_page);
  return out;
}

// The arguments this process was started with, to start the new program the same way.
std::vector<std::string> own_arguments() {
  // The kernel ends each argument with a NUL, so splitting on it keeps spaces and empty arguments
  // intact. If the file cannot be opened the list stays empty, which start_program allows for.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

Status start_program(const std::filesystem::path& program) {
  auto args = own_arguments();
  if (args.empty()) args.push_back(program.string());
  // With the program at /opt/app, arguments {"./app", "--quiet"} become {"/opt/app", "--quiet"}:
  // the options carry over, the old way of naming the file does not.
  args[0] = program.string();
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must stay alive and unchanged until
  // posix_spawn returns. The closing null marks the end of the list.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno, so the text is made from `rc`.
  if (int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); rc != 0)
    return make_error(std::string("Failed to start the new version: ") + std::strerror(rc));
  return ok();
}

// Checks and downloads wait on the network for as long as a package takes: they run
// on a thread of their own, never on the runtime's workers that audio and capture
// commands share. One operation runs at a time (the busy flag), so one thread.
void run_on_network_thread(const App& app, std::function<void()> fn) {
  app.runtime().spawn_on("updater", 1, std::move(fn));
}

class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterPluginOptions options) : options_(std::move(options)) {
    // All four commands go through start() and share one busy flag, so a check sent during a
    // download is rejected, not queued.
    declare("check", [this](Invoke& invoke, App& app) { start(Op::check, invoke, app); });
    declare("download", [this](Invoke& invoke, App& app) { start(Op::download, invoke, app); });
    declare("install", [this](Invoke& invoke, App& app) { start(Op::install, invoke, app); });
    declare("download_and_install", [this](Invoke& invoke, App& app) { start(Op::both, invoke, app); });
  }
  std::string name() const override { return "updater"; }

  // Must run before any command, since start() dereferences the updater made here. The settings
  // file is applied after the built-in configuration so that its keys win.
  Status init(App& app) override {
    const auto& plugins = app.config().plugins;
    auto settings =
        updater::settings_from_config(plugins.contains("updater") ? plugins["updater"] : Json(), app.config().version);
    updater::load_settings_file(settings, app.paths().app_config);
    // Unusable settings do not fail init: the plugin still loads, and each later check or download
    // reports the reason.
    if (settings.unusable) module_log("updater").error("updates are off: {}", *settings.unusable);
    if (options_.install_path) {
      settings.install_path = *options_.install_path;
    } else if (auto program = updater::running_program()) {
      settings.install_path = *program;
    }
    state_->updater = std::make_unique<updater::Updater>(std::move(settings));
    return ok();
  }

 private:
  enum class Op { check, download, install, both };

  void start(Op op, Invoke& invoke, App& app) {
    // The exchange tests and sets in one step, so of two commands arriving together just one gets
    // past it.
    if (state_->busy.exchange(true)) return invoke.responder.reject("An update is already in progress");
    // The answer is given after this call has returned, so the responder moves to shared storage,
    // which the copyable std::function can hold.
    auto responder = std::make_shared<Responder>(std::move(invoke.responder));
    const bool restart = options_.restart_after_install;
    run_on_network_thread(app, [state = state_, op, responder, app, restart]() mutable {
      // Clears the flag on every way out of the task, early returns and exceptions included; a
      // path that missed it would block all later commands.
      struct Release {
        std::atomic<bool>& busy;
        ~Release() { busy = false; }
      } release_busy{state->busy};
      const auto& u = *state->updater;
      if (op == Op::check) {
        auto found = u.check();
        if (!found) return responder->reject(found.message());
        std::lock_guard lock(state->mutex);
        state->pending = *found;
        // A package belongs to the release it was downloaded for, so a new check discards it and
        // installing then needs another download.
        state->package.reset();
        responder->resolve(*found ? release_json(**found, u.settings()) : Json(nullptr));
        return;
      }
      if (op == Op::download || op == Op::both) {
        std::optional<updater::Release> release;
        {
          std::lock_guard lock(state->mutex);
          // Copied so that the mutex is not held while the download waits on the network.
          release = state->pending;
        }
        if (!release) {
          // A download without an earlier successful check looks for the release itself; finding
          // none leaves `release` empty for the rejection below.
          auto found = u.check();
          if (!found) return responder->reject(found.message());
          release = *found;
        }
        if (!release) return responder->reject("No update is available");
        updater::DownloadEvents events;
        events.started = [app](std::optional<std::uint64_t> length) {
          app.emit(progress_event,
                   Json{{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
        };
        // Each event carries the size of its own chunk; no running total is kept here.
        events.progress = [app](std::size_t n) {
          app.emit(progress_event, Json{{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
        };
        events.finished = [app] { app.emit(progress_event, Json{{"event", "Finished"}}); };
        auto package = u.download(*release, events);
        if (!package) {
          module_log("updater").warn("update {} refused: {}", release->version, package.message());
          return responder->reject(package.message());
        }
        // This lock ends with the enclosing block. That matters for download_and_install, which
        // goes on to lock the same non-recursive mutex again below.
        std::lock_guard lock(state->mutex);
        state->pending = release;
        state->package = std::move(*package);
        if (op == Op::download) return responder->resolve(nullptr);
      }
      std::string package;
      {
        std::lock_guard lock(state->mutex);
        if (!state->package) return responder->reject("No update has been downloaded");
        package = std::move(*state->package);
        // Moving the string out leaves the optional engaged, so without the reset a second install
        // would pass the check above with a moved-from package.
        state->package.reset();
      }
      // The stored package is already gone here, so after a failed install it has to be downloaded
      // again.
      if (auto s = u.install(package); !s) {
        module_log("updater").error("{}", s.message());
        return responder->reject(s.message());
      }
      module_log("updater").info("update installed into {}", u.settings().install_path.string());
      responder->resolve(nullptr);
      if (!restart) return;
      const auto program = u.settings().install_path;
      // The page has its answer before the delay begins. The new program is started before this
      // one exits, so if the start fails the old one keeps running.
      app.runtime().after(restart_delay, [app, program] {
        if (auto s = start_program(program); !s) {
          module_log("updater").error("{}", s.message());
          return;
        }
        app.run_on_main([app] { app.exit(0); });
      });
    });
  }

  // Shared with the network task, which holds its own reference and so does not depend on the
  // plugin's lifetime. The mutex guards `pending` and `package`; `updater` is set in init and just
  // read afterwards.
  struct State {
    std::unique_ptr<updater::Updater> updater;
    std::atomic<bool> busy{false};
    std::mutex mutex;
    std::optional<updater::Release> pending;
    std::optional<std::string> package;  // verified bytes, not yet installed
  };
  UpdaterPluginOptions options_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin(UpdaterPluginOptions options) {
  return std::make_unique<UpdaterPlugin>(std::move(options));
}
std::unique_ptr<Plugin> make_updater_plugin() { return make_updater_plugin(UpdaterPluginOptions{}); }

}  // namespace halvora::shell::plugins
