// Wiring point for the settings store: the stored "selected_Halvora_model" value.
#include "api/settings_wiring.hpp"

#if __has_include("settings_store/settings_file.hpp")
#include "settings_store/settings_file.hpp"
#define HALVORA_API_HAS_SETTINGS_STORE 1
#endif

namespace halvora::api {

Result<std::optional<std::string>> read_stored_selected_model(const std::filesystem::path& app_data) {
#ifdef HALVORA_API_HAS_SETTINGS_STORE
  return settings_store::read_selected_model(app_data);
#else
  // Without the settings store no model counts as chosen.
  (void)app_data;
  return std::optional<std::string>{};
#endif
}

}  // namespace halvora::api
