#pragma once
// What a hosted request needs from the application, as small functions, so that the
// request logic runs the same in the app and against a loopback fake in tests.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/limits.hpp"
#include "api/recipe.hpp"
#include "shell/json.hpp"
#include "shell/log.hpp"
#include "shell/result.hpp"

namespace halvora::shell {
class App;
}

namespace halvora::api {

class CancelToken;

struct ApiContext {
  EnvReader env = process_env();
  // Read afresh for every request; none when unavailable.
  std::function<std::optional<std::string>()> machine_id;
  std::string app_version;
  // The stored "selected_Halvora_model" value (none when absent), or the settings
  // file's failure text.
  std::function<Result<std::optional<std::string>>()> selected_model_text;
  // Events to the pages, in the order given (a chat stream's go to its own window).
  std::function<void(std::string name, Json payload)> emit;
  // Starts a detached background task (error reports, usage pings).
  std::function<void(std::function<void()>)> spawn_background;
  Limits limits;
  // Set for a command with a time limit of its own: every request it makes ends by then.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Set for a command that can be cancelled: every request it makes ends with it.
  std::shared_ptr<CancelToken> cancel;
};

// The context of the running application.
ApiContext make_api_context(const shell::App& app);

// The module's logger; its name is the target that log filters select it by.
inline spdlog::logger& api_log() { return shell::module_log("Halvora_lib::api"); }

// `selected_hosted_model`: the chosen hosted model, none when none is chosen, or the
// settings file's failure text.
Result<std::optional<Model>> selected_hosted_model(const ApiContext& ctx);

// The provider and model that a request's configuration is asked for and its error
// report names: the chosen hosted model's, neither when none is chosen.
struct HostedModelChoice {
  std::optional<std::string> provider;
  std::optional<std::string> model;
};
Result<HostedModelChoice> hosted_model_choice(const ApiContext& ctx);

}  // namespace halvora::api
