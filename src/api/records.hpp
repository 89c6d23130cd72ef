#pragma once
// Records of the hosted service: models, prompts, generated system prompts and the
// service configuration, with their strict readers and their writers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace halvora::api {

struct Model {
  std::string provider, name, id, model, description, modality;
  bool is_available = false;
  bool operator==(const Model&) const = default;
};

struct ModelsResponse {
  std::vector<Model> models;
};

struct HalvoraPrompt {
  std::string title, prompt, model_id, model_name;
  bool operator==(const HalvoraPrompt&) const = default;
};

struct HalvoraPromptsResponse {
  std::vector<HalvoraPrompt> prompts;
  std::int32_t total = 0;
  std::optional<std::string> last_updated;
};

struct SystemPromptResponse {
  std::string prompt_name, system_prompt;
};

struct UserAudioHeader {
  std::string key, value;
};

struct UserAudioConfig {
  std::string url;
  std::optional<std::string> fallback_url;
  std::string model;
  std::optional<std::string> fallback_model;
  std::string user_token;
  std::optional<std::string> fallback_user_token;
  std::optional<std::vector<UserAudioHeader>> headers;
};

struct ApiConfigError {
  std::string includes, error;
};

struct ApiResponseConfig {
  std::string url, user_token, model, body;
  std::optional<UserAudioConfig> user_audio;
  std::optional<std::vector<ApiConfigError>> errors;
};

// Readers of complete answer bodies (bytes as they came) and of stored text. A
// failure carries a description that no caller shows.
Result<ModelsResponse> parse_models_response(std::string_view body);
Result<HalvoraPromptsResponse> parse_prompts_response(std::string_view body);
Result<SystemPromptResponse> parse_system_prompt_response(std::string_view body);
Result<Model> parse_model_text(std::string_view text);
Result<ApiResponseConfig> parse_api_config_response(std::string_view body);

// Writers: compact JSON with the members in declared order.
Json serialize_model_list(const std::vector<Model>& models);
Json serialize_prompts_response(const HalvoraPromptsResponse& response);
Json serialize_system_prompt_response(const SystemPromptResponse& response);
// The JSON text of a writer's value, as it goes to the page.
std::string json_text(const Json& value);

// Record decoding from an already parsed value (object or array form).
Result<Model> decode_json(const Json& v, std::type_identity<Model>);
Result<ModelsResponse> decode_json(const Json& v, std::type_identity<ModelsResponse>);
Result<HalvoraPrompt> decode_json(const Json& v, std::type_identity<HalvoraPrompt>);
Result<HalvoraPromptsResponse> decode_json(const Json& v, std::type_identity<HalvoraPromptsResponse>);
Result<SystemPromptResponse> decode_json(const Json& v, std::type_identity<SystemPromptResponse>);
Result<UserAudioHeader> decode_json(const Json& v, std::type_identity<UserAudioHeader>);
Result<UserAudioConfig> decode_json(const Json& v, std::type_identity<UserAudioConfig>);
Result<ApiConfigError> decode_json(const Json& v, std::type_identity<ApiConfigError>);
Result<ApiResponseConfig> decode_json(const Json& v, std::type_identity<ApiResponseConfig>);

}  // namespace halvora::api
