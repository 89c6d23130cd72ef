#include "lib/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include "capture/capture_commands.hpp"
#include "capture/capture_state.hpp"
#include "lib/command_table.hpp"
#include "lib/embedded_config.hpp"
#include "lib/lib_log.hpp"
#include "lib/window_commands.hpp"
#include "settings_store/settings_file.hpp"
#include "shell/assets/assets.hpp"
#include "shell/log.hpp"
#include "shell/platform/gtk/gtk_platform.hpp"
#include "shell/platform/x11/painting.hpp"
#include "shell/plugins/plugins.hpp"
#include "shortcuts/shortcut_state.hpp"
#include "shortcuts/shortcuts.hpp"
#include "speaker/commands/audio_state.hpp"

namespace halvora::lib {

namespace {

// The line is flushed first: _exit skips every buffer.
[[noreturn]] void fatal(const std::string& line, int code = 101) {
  lib_log().critical("{}", line);
  lib_log().flush();
  _exit(code);
}

// Builds the context on a thread with an 8 MiB stack, as the main thread keeps its own.
Result<shell::AppContext> build_context_on_big_stack() {
  struct Job {
    Result<shell::AppContext> result = make_error("not built");
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->result = build_app_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace

Result<shell::AppContext> build_app_context() {
  shell::AppContext ctx;
  auto host = Json::parse(embedded_host_config(), nullptr, false);
  if (host.is_discarded()) return make_error("host configuration is not valid JSON");
  auto config = shell::parse_host_config(host);
  if (!config) return config.error();
  ctx.config = std::move(*config);
  auto caps = Json::parse(embedded_capabilities(), nullptr, false);
  if (caps.is_discarded()) return make_error("capabilities are not valid JSON");
  auto grants = shell::Grants::parse(caps);
  if (!grants) return grants.error();
  ctx.grants = std::move(*grants);
  const shell::AssetTable* table = &shell::AssetTable::embedded();
  if (table->size() == 0) return make_error("the embedded front end is missing");
  ctx.assets = [table](const std::string& path) { return table->resolve(path); };
  ctx.icon_png = std::string(shell::AssetTable::embedded_icon());
  return ctx;
}

Status setup_main_window(shell::App& app) {
  auto window = app.window("main");
  if (!window) window = app.window("Halvora");
  // Else the bar under another label: a window the host configuration declares. The
  // dashboard, which opens before the set-up, is never placed and hidden here.
  for (const auto& declared : app.config().windows) {
    if (window) break;
    window = app.window(declared.label);
  }
  if (!window) return make_error("No window found");
  auto primary = app.platform().primary_monitor();
  if (!primary) return primary.error();
  if (*primary) {
    auto size = window->outer_size();
    if (!size) return size.error();
    const auto& m = **primary;
    // Signed 32-bit, truncating toward zero; placed relative to the primary monitor.
    const std::int32_t x = (static_cast<std::int32_t>(m.size.width) - static_cast<std::int32_t>(size->width)) / 2;
    const std::int32_t y = 54;
    if (auto s = window->set_position({m.position.x + x, m.position.y + y}); !s) return s;
  }
  if (auto s = window->hide(); !s) return s;
  return ok();
}

// The dashboard is what the user waits for at start: it is opened before the plugins,
// the overlay and the shortcuts are set up, so its page loads while they are. A failure
// here is left to app_setup, which tries again and reports it.
void open_dashboard_first(shell::App& app) {
  if (app.window("dashboard")) return;
  auto dashboard = create_dashboard_window(app);
  if (!dashboard) return;
  (void)(*dashboard)->show();
  (void)(*dashboard)->set_focus();
}

Status app_setup(shell::App& app) {
  settings_store::remove_left_temporary_files(app.paths().app_data);
  if (auto s = setup_main_window(app); !s) return make_error("Failed to setup main window: " + s.message());
  app.on_window_event("main", [weak = std::weak_ptr<shell::AppCore>(app.core())](shell::WindowEvent e) {
    auto core = weak.lock();
    if (!core) return false;
    shell::App handle(core);
    restore_bar_after_crash(handle, e);
    return hide_bar_on_close(handle, e);
  });
  // Whether the bar shows is the back end's to say: a page that says so has it done, as its
  // shortcut does, so the flag, the window's input and the keyboard follow. Showing it takes
  // the keyboard, so a page has it shown only as open_overlay does.
  app.own_page_event("toggle-window-visibility",
                     [weak = std::weak_ptr<shell::AppCore>(app.core())](const Json& shown) -> Status {
                       auto core = weak.lock();
                       if (!core || !shown.is_boolean()) return ok();
                       shell::App handle(core);
                       if (shown.get<bool>()) return open_overlay_for_page(handle);
                       shortcuts::hide_bar(handle);
                       return ok();
                     });
  if (!app.window("dashboard")) {
    auto dashboard = create_dashboard_window(app);
    if (!dashboard) {
      lib_log().error("Failed to pre-create dashboard window on startup");
    } else {
      (void)(*dashboard)->show();
      (void)(*dashboard)->set_focus();
    }
  }
  if (auto s = app.add_plugin(shell::plugins::make_autostart_plugin()); !s)
    lib_log().error("Failed to initialize autostart plugin: {}", s.message());
  shortcuts::set_dashboard_opener(app, &show_dashboard_window);
  if (auto s = shortcuts::add_global_shortcut_plugin(app); !s)
    return make_error("Failed to initialize global shortcut plugin: " + s.message());
  shortcuts::init_shortcuts_state(app);
  capture::warm_capture_on_focus(app, "main");
  return ok();
}

void manage_state(shell::Builder& builder) {
  builder.manage(std::make_shared<speaker::AudioState>(speaker::VadConfig{}));
  builder.manage(std::make_shared<capture::CaptureState>());
  builder.manage(std::make_shared<shortcuts::WindowVisibility>());
  builder.manage(std::make_shared<shortcuts::RegisteredShortcuts>());
  builder.manage(std::make_shared<shortcuts::MoveWindowState>());
}

std::vector<std::unique_ptr<shell::Plugin>> program_plugins() {
  namespace plugins = shell::plugins;
  std::vector<std::unique_ptr<shell::Plugin>> list;
  list.push_back(plugins::make_sql_plugin({{"sqlite:Halvora.db", shell::sql::app_migrations()}}));
  list.push_back(plugins::make_opener_plugin());
  list.push_back(plugins::make_updater_plugin());
  list.push_back(plugins::make_http_plugin());
  list.push_back(plugins::make_keychain_plugin());
  list.push_back(plugins::make_shell_plugin());
  list.push_back(plugins::make_fs_plugin());
  list.push_back(plugins::make_analytics_plugin());
  list.push_back(plugins::make_machine_uid_plugin());
  // The shell's own page services.
  list.push_back(plugins::make_path_plugin());
  list.push_back(plugins::make_window_plugin());
  list.push_back(plugins::make_app_plugin());
  return list;
}

void run(const std::vector<std::string>& args) {
  shell::BuildOptions options;
  for (const auto& a : args)
    if (a == "--automation") options.automation = true;

  shell::log_to_standard_error();
  shell::x11::choose_painting_mode();
  shell::Builder builder;
  manage_state(builder);
  for (auto& plugin : program_plugins()) builder.plugin(std::move(plugin));

  auto commands = std::make_shared<shell::CommandSet>(command_table());
  builder.invoke_handler(
      [commands](shell::Invoke invoke, shell::App& app) { return commands->dispatch(std::move(invoke), app); });
  builder.page_gone_handler([commands](const std::string& label) { commands->page_gone(label); });
  builder.setup(&app_setup);
  builder.first_window(&open_dashboard_first);

  auto context = build_context_on_big_stack();
  if (!context) fatal("the generated context failed during its creation: " + context.message());

  auto app = builder.build(std::move(*context), shell::make_gtk_platform(), options);
  if (!app) fatal("error while running application: " + app.message());
  shell::run_app(std::move(*app));
}

}  // namespace halvora::lib
