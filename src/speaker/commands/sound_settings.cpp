/*
 * Walks a list of program lines, resolves each name through PATH and spawns the first one that
 * starts, remembering on the way what the error text will need. The built-in list and the launcher
 * meet only in the parameter, so another list works as well.
 */
#include "speaker/commands/sound_settings.hpp"

#include "shell/glib_ptr.hpp"

namespace halvora::speaker {

const std::vector<ProgramLine>& sound_settings_programs() {
  static const std::vector<ProgramLine> programs = {
      {"pavucontrol"},
      {"gnome-control-center", "sound"},
      {"systemsettings", "kcm_pulseaudio"},
      {"mate-volume-control"},
      {"pavucontrol-qt"},
  };
  return programs;
}

Status open_sound_settings(const std::vector<ProgramLine>& candidates) {
  std::string tried;
  std::string last_error;
  for (const auto& line : candidates) {
    if (line.empty()) continue;
    if (!tried.empty()) tried += ", ";
    tried += line[0];
    shell::GPtr<char> path(g_find_program_in_path(line[0].c_str()));
    if (!path) continue;
    std::vector<gchar*> argv;
    // The path already resolved goes in as argv[0], since the spawn flags ask for no second PATH
    // search.
    argv.push_back(path.get());
    for (std::size_t i = 1; i < line.size(); ++i) argv.push_back(const_cast<gchar*>(line[i].c_str()));
    argv.push_back(nullptr);
    GError* raw = nullptr;
    // Without DO_NOT_REAP_CHILD the library reaps the child itself; nothing waits for it here.
    const gboolean started =
        g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr, &raw);
    shell::GPtr<GError> error(raw);
    if (started) return ok();
    last_error = error ? error->message : "unknown error";
  }
  // An error from a program that was found but did not start takes precedence over the list of
  // names tried.
  if (!last_error.empty()) return make_error(last_error);
  return make_error("no sound settings program found (tried " + tried + ")");
}

}  // namespace halvora::speaker
