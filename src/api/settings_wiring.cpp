/*
 * Forwards the stored model choice from the settings store, passing its result through unchanged.
 */
#include "api/settings_wiring.hpp"

#include "settings_store/settings_file.hpp"

namespace halvora::api {

Result<std::optional<std::string>> read_stored_selected_model(const std::filesystem::path& app_data) {
  return settings_store::read_selected_model(app_data);
}

}  // namespace halvora::api
