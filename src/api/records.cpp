/*
 * Reads JSON text from the service into typed records and writes some of them back as JSON. A
 * parse function hands its text to read_body, which parses it with repeats and bad strings marked,
 * then decodes the record field by field through take and Reading. The first failure ends the
 * record, and a failure in a nested record fails the one around it. The decoders are generated by
 * three macros, while the writers list their members by hand, so a renamed member has to be
 * changed in both.
 */
#include "api/records.hpp"

#include "shell/bridge/decode.hpp"
#include "shell/json_strict.hpp"

namespace halvora::api {

using shell::RecordReader;

namespace {

// Chooses how a member is read from its C++ type. The `optional` flag tells take whether the
// member may be missing; this general case requires it.
template <class T>
struct Reading {
  static constexpr bool optional = false;
  static Result<T> read(const Json& v) { return shell::decode_as<T>(v); }
};
// Null and a missing member both end as an empty optional, but a present value must be a valid T.
// The cases nest: the `headers` member passes through here, then the vector case, then the reader
// for one header.
template <class T>
struct Reading<std::optional<T>> {
  static constexpr bool optional = true;
  static Result<std::optional<T>> read(const Json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Reading<T>::read(v);
    if (!r) return r.error();
    return std::optional<T>(std::move(*r));
  }
};
// One bad element refuses the whole list; a shortened list is never returned.
template <class T>
struct Reading<std::vector<T>> {
  static constexpr bool optional = false;
  static Result<std::vector<T>> read(const Json& v) {
    if (!v.is_array()) return shell::invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto r = Reading<T>::read(item);
      if (!r) return r.error();
      out.push_back(std::move(*r));
    }
    return out;
  }
};

// Reads one field into `out`; the first failure is kept in `failure`.
template <class T>
bool take(const Json& record, RecordReader& r, std::string_view name, T& out, std::optional<Error>& failure) {
  // Once a field has failed, later ones are skipped, so the message is about the earliest failing
  // field in declared order.
  if (failure) return false;
  // Only a repeat of one of the record's own members is refused.
  if (record.is_object() && record.contains(shell::repeated_member_key(name))) {
    failure = Error{"duplicate field `" + std::string(name) + "`"};
    return false;
  }
  // Fetched as raw JSON first, so that a missing member, a badly encoded string and a wrong type
  // can be told apart before the typed reader runs.
  auto raw = r.field<Json>(name);
  if constexpr (Reading<T>::optional) {
    if (!raw) return true;  // a missing optional member is absent
  }
  if (!raw) {
    failure = Error{raw.message()};
    return false;
  }
  // Strings that are not Unicode text were let through the parse; one taken in fails here.
  if (raw->is_binary()) {
    // JSON text has no binary type, so a binary value can only be the mark the parse put in place
    // of a bad string.
    failure = Error{"invalid unicode code point in `" + std::string(name) + "`"};
    return false;
  }
  auto v = Reading<T>::read(*raw);
  if (!v) {
    failure = Error{v.message()};
    return false;
  }
  // Reached only when every check has passed; a failed field leaves `out` at its default.
  out = std::move(*v);
  return true;
}

// A member name of the record's own object that was not Unicode text.
std::optional<Error> invalid_member_name(const Json& record) {
  // A record in array form has no member names to check. For an object every name is looked at, so
  // a bad name fails the record even when the record takes no such member.
  if (!record.is_object()) return std::nullopt;
  for (const auto& [key, value] : record.items())
    if (shell::is_invalid_text_key(key)) return Error{"invalid unicode code point in a member name"};
  return std::nullopt;
}

// Parses the complete text before decoding, so broken JSON after the last wanted member still
// fails the read. Parse and decode failures come back through the same Result.
template <class T>
Result<T> read_body(std::string_view text) {
  // Repeats and strings that are not Unicode text are marked, not refused: a record
  // refuses them only among what it takes in, and skips the rest.
  auto doc = shell::parse_strict_json(text, shell::RepeatedNames::mark, shell::InvalidText::mark);
  if (!doc) return doc.error();
  return shell::decode_as<T>(*doc);
}

}  // namespace

// Opens the body of a decode_json function that HALVORA_RECORD_END closes, so the field lines must
// stand between the two. They rely on the locals v, r, out and failure declared here. The count
// equals the number of field lines in each record below; keep it so when adding a member.
#define HALVORA_RECORD_BEGIN(Type, name, count)                       \
  Result<Type> decode_json(const Json& v, std::type_identity<Type>) { \
    RecordReader r(v, name, count);                                   \
    if (!r) return r.error();                                         \
    if (auto bad = invalid_member_name(v)) return std::move(*bad);    \
    Type out;                                                         \
    std::optional<Error> failure;
// The result of take is dropped on purpose: `failure` carries the outcome to the end of the
// record.
#define HALVORA_FIELD(key, member) take(v, r, key, out.member, failure);
// The half-filled record is discarded if any field failed.
#define HALVORA_RECORD_END                 \
  if (failure) return std::move(*failure); \
  return out;                              \
  }

// Members whose type is not optional must be present. A model without "isAvailable" is refused,
// even though the struct defaults it to false.
HALVORA_RECORD_BEGIN(Model, "Model", 7)
HALVORA_FIELD("provider", provider)
HALVORA_FIELD("name", name)
HALVORA_FIELD("id", id)
HALVORA_FIELD("model", model)
HALVORA_FIELD("description", description)
HALVORA_FIELD("modality", modality)
HALVORA_FIELD("isAvailable", is_available)
HALVORA_RECORD_END

HALVORA_RECORD_BEGIN(ModelsResponse, "ModelsResponse", 1)
HALVORA_FIELD("models", models)
HALVORA_RECORD_END

HALVORA_RECORD_BEGIN(HalvoraPrompt, "HalvoraPrompt", 4)
HALVORA_FIELD("title", title)
HALVORA_FIELD("prompt", prompt)
HALVORA_FIELD("modelId", model_id)
HALVORA_FIELD("modelName", model_name)
HALVORA_RECORD_END

HALVORA_RECORD_BEGIN(HalvoraPromptsResponse, "HalvoraPromptsResponse", 3)
HALVORA_FIELD("prompts", prompts)
HALVORA_FIELD("total", total)
HALVORA_FIELD("last_updated", last_updated)
HALVORA_RECORD_END

HALVORA_RECORD_BEGIN(SystemPromptResponse, "SystemPromptResponse", 2)
HALVORA_FIELD("prompt_name", prompt_name)
HALVORA_FIELD("system_prompt", system_prompt)
HALVORA_RECORD_END

HALVORA_RECORD_BEGIN(UserAudioHeader, "UserAudioHeader", 2)
HALVORA_FIELD("key", key)
HALVORA_FIELD("value", value)
HALVORA_RECORD_END

HALVORA_RECORD_BEGIN(UserAudioConfig, "UserAudioConfig", 7)
HALVORA_FIELD("url", url)
HALVORA_FIELD("fallback_url", fallback_url)
HALVORA_FIELD("model", model)
HALVORA_FIELD("fallback_model", fallback_model)
HALVORA_FIELD("user_token", user_token)
HALVORA_FIELD("fallback_user_token", fallback_user_token)
HALVORA_FIELD("headers", headers)
HALVORA_RECORD_END

HALVORA_RECORD_BEGIN(ApiConfigError, "ApiConfigError", 2)
HALVORA_FIELD("includes", includes)
HALVORA_FIELD("error", error)
HALVORA_RECORD_END

HALVORA_RECORD_BEGIN(ApiResponseConfig, "ApiResponseConfig", 6)
HALVORA_FIELD("url", url)
HALVORA_FIELD("user_token", user_token)
HALVORA_FIELD("model", model)
HALVORA_FIELD("body", body)
HALVORA_FIELD("user_audio", user_audio)
HALVORA_FIELD("errors", errors)
HALVORA_RECORD_END

#undef HALVORA_RECORD_BEGIN
#undef HALVORA_FIELD
#undef HALVORA_RECORD_END

Result<ModelsResponse> parse_models_response(std::string_view body) { return read_body<ModelsResponse>(body); }
// A prompt lacking one of its four strings refuses the whole answer, while "last_updated" may be
// missing or null.
Result<HalvoraPromptsResponse> parse_prompts_response(std::string_view body) {
  return read_body<HalvoraPromptsResponse>(body);
}
Result<SystemPromptResponse> parse_system_prompt_response(std::string_view body) {
  return read_body<SystemPromptResponse>(body);
}
// As strict as the reading of a model within a list: a stored text that lacks a member is refused,
// not filled with defaults.
Result<Model> parse_model_text(std::string_view text) { return read_body<Model>(text); }
// "user_audio" and "errors" may be left out, but when present they must be valid, or the whole
// configuration fails.
Result<ApiResponseConfig> parse_api_config_response(std::string_view body) {
  return read_body<ApiResponseConfig>(body);
}

// Gives a bare array without the "models" wrapper. Starting from an array value makes an empty
// list come out as [] and not null. The member names match the Model reader, so an entry can be
// read back.
Json serialize_model_list(const std::vector<Model>& models) {
  Json list = Json::array();
  for (const auto& m : models) {
    Json o = Json::object();
    o["provider"] = m.provider;
    o["name"] = m.name;
    o["id"] = m.id;
    o["model"] = m.model;
    o["description"] = m.description;
    o["modality"] = m.modality;
    o["isAvailable"] = m.is_available;
    list.push_back(std::move(o));
  }
  return list;
}

// `total` is passed on as received, not recounted from the prompts. An absent "last_updated" is
// written as null, which the reader turns back into none.
Json serialize_prompts_response(const HalvoraPromptsResponse& response) {
  Json prompts = Json::array();
  for (const auto& p : response.prompts) {
    Json o = Json::object();
    o["title"] = p.title;
    o["prompt"] = p.prompt;
    o["modelId"] = p.model_id;
    o["modelName"] = p.model_name;
    prompts.push_back(std::move(o));
  }
  Json out = Json::object();
  out["prompts"] = std::move(prompts);
  out["total"] = response.total;
  out["last_updated"] = response.last_updated ? Json(*response.last_updated) : Json(nullptr);
  return out;
}

Json serialize_system_prompt_response(const SystemPromptResponse& response) {
  Json out = Json::object();
  out["prompt_name"] = response.prompt_name;
  out["system_prompt"] = response.system_prompt;
  return out;
}

// The replace handler puts U+FFFD in place of bytes that are not UTF-8, where the default handler
// would throw. The indent of -1 keeps the text on one line.
std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace halvora::api
