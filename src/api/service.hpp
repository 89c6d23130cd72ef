#pragma once
// Requests to the hosted service's base address: the configuration, the model and
// prompt lists, system-prompt generation and the activity query.
#include <optional>
#include <string>
#include <vector>

#include "api/context.hpp"
#include "api/http_client.hpp"
#include "api/records.hpp"

namespace halvora::api {

Result<ApiResponseConfig> fetch_api_config(const ApiContext& ctx, const std::optional<std::string>& provider,
                                           const std::optional<std::string>& model);

inline constexpr std::string_view default_friendly_error =
    "Something went wrong. Please try switching to a different model or contact support.";
std::string friendly_api_error(const std::vector<ApiConfigError>& rules, const std::vector<std::string>& candidates);

Result<Json> fetch_models(const ApiContext& ctx);
Result<Json> fetch_prompts(const ApiContext& ctx);
Result<Json> create_system_prompt(const ApiContext& ctx, const std::string& user_prompt);
Result<Json> get_activity(const ApiContext& ctx);

// A non-streamed request with the connect and total limits of the context.
HttpRequest make_request(const ApiContext& ctx, std::string method, std::string url);

}  // namespace halvora::api
