#pragma once
// The steps every request to the hosted service is built from: environment, URL
// joins, the identity values, the selected model, and the texts of failures.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/records.hpp"
#include "shell/result.hpp"

namespace halvora::api {

inline constexpr std::string_view endpoint_missing_text =
    "APP_ENDPOINT environment variable not set. Please ensure it's set during the build process.";
inline constexpr std::string_view key_missing_text =
    "API_ACCESS_KEY environment variable not set. Please ensure it's set during the build process.";
inline constexpr std::string_view machine_id_unavailable_text = "Machine identifier unavailable";

// Reads one variable of the process environment; none when it is not set.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;
EnvReader process_env();

struct ApiEnvironment {
  std::string endpoint;
  std::string access_key;  // only ever put into an Authorization header
};

Result<ApiEnvironment> read_api_environment(const EnvReader& env);

enum class JoinForm { plain, trimmed };
std::string join_api_url(std::string_view base, std::string_view path, JoinForm form);

// The text before the first " for url (".
std::string strip_url_from_error(std::string_view description);

// "429 Too Many Requests"; "599 <unknown status code>".
std::string status_text(long status);

enum class KeyOrder { error_first, message_first };
// `body` is none when the body could not be read.
std::string server_error_message(long status, const std::optional<std::string>& body, std::string_view content_type,
                                 KeyOrder order);

// The stored "selected_Halvora_model" text read as a Model; none when absent or unreadable.
std::optional<Model> parse_selected_model(const std::optional<std::string>& stored);

}  // namespace halvora::api
