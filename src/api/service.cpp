/*
 * Performs the hosted service's plain request-and-answer calls. Each fetching function first reads
 * the endpoint and access key from the environment and returns that error before anything is sent.
 * It then builds its request with make_request, adds its own headers, and hands it to exchange
 * together with a reader for the body. Exchange alone decides between the parsed value and an
 * error message, so the callers differ only in path, headers, size limit, message prefixes and
 * reader. Apart from these calls, friendly_api_error picks the text to show for a failure from a
 * list of rules.
 */
#include "api/service.hpp"

#include <algorithm>
#include <chrono>

#include "api/bounded_json.hpp"
#include "api/text.hpp"

namespace halvora::api {

namespace {

// Shared by exchange and the activity reader, so a malformed body gives the same wording wherever
// it is noticed.
constexpr std::string_view decode_failure = "error decoding response body";

// A redirect answer such as 302 that reaches this check counts as a failure.
bool is_success(long status) { return status >= 200 && status <= 299; }

// Sends `request` and turns its outcome into the record, or the request's message.
template <class Reader>
auto exchange(const HttpRequest& request, std::string_view send_prefix, std::string_view parse_prefix, KeyOrder order,
              Reader read) -> decltype(read(std::string_view{})) {
  // The order of the checks matters. An unsent request has no answer to judge, so it comes first.
  // The status comes before body_failed, so a 500 whose body broke off is still reported as a
  // server error, just without a body.
  HttpOutcome out = http_send(request);
  if (out.stage == HttpStage::not_sent) return make_error(std::string(send_prefix) + strip_url_from_error(out.error));
  if (!is_success(out.status)) {
    std::optional<std::string> body;
    // The body is handed on only when it was read to its end; otherwise the message is built from
    // the status with no body.
    if (out.stage == HttpStage::done) body = std::move(out.body);
    return make_error(server_error_message(out.status, body, out.content_type, order));
  }
  if (out.stage == HttpStage::body_failed) return make_error(std::string(parse_prefix) + out.error);
  auto value = read(out.body);
  // The reader's own error is dropped here: the caller sees the parse prefix and the fixed text,
  // whatever detail the reader gave.
  if (!value) return make_error(std::string(parse_prefix) + std::string(decode_failure));
  return value;
}

}  // namespace

HttpRequest make_request(const ApiContext& ctx, std::string method, std::string url) {
  HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.connect_timeout = ctx.limits.connect;
  r.total_timeout = ctx.limits.total;
  // The context's deadline is a point in time shared by all requests made under it, so the time
  // left is worked out anew for each one. It can only shorten the limits: with 10 s to connect, 60
  // s in total and 3 s left, both become 3 s. A deadline already passed gives a negative
  // remainder, which is raised to 1 ms, so the request is still built and left to time out.
  if (ctx.deadline) {
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(*ctx.deadline - std::chrono::steady_clock::now());
    // At least a millisecond: a zero limit would mean none.
    const auto limit = std::max(left, milliseconds(1));
    r.connect_timeout = std::min(r.connect_timeout, limit);
    r.total_timeout = std::min(r.total_timeout, limit);
  }
  r.cancel = ctx.cancel;
  return r;
}

Result<ApiResponseConfig> fetch_api_config(const ApiContext& ctx, const std::optional<std::string>& provider,
                                           const std::optional<std::string>& model) {
  auto env = read_api_environment(ctx.env);
  if (!env) return env.error();
  // The id source may be unset or may yield nothing; both end the call here, before a request is
  // built.
  auto machine_id = ctx.machine_id ? ctx.machine_id() : std::nullopt;
  if (!machine_id) return make_error(std::string(machine_id_unavailable_text));
  HttpRequest r = make_request(ctx, "GET", join_api_url(env->endpoint, "/api/response", JoinForm::plain));
  r.headers = {{"Content-Type", "application/json"},
               {"Authorization", "Bearer " + env->access_key},
               {"machine_id", *machine_id}};
  // An absent choice leaves its header out entirely instead of sending an empty one.
  if (provider) r.headers.push_back({"provider", *provider});
  if (model) r.headers.push_back({"model", *model});
  r.max_body = ctx.limits.config_body;
  return exchange(r, "Failed to fetch API config: ", "Failed to parse API config response: ", KeyOrder::error_first,
                  [](std::string_view body) { return parse_api_config_response(body); });
}

// Candidates outrank rules: the first candidate that contains any rule's text decides. With
// candidates "timeout" then "quota" and rules "quota" then "timeout", the timeout rule wins
// although it is listed second. An empty includes is skipped in this search because it would be
// found in every string. If nothing matches, the first rule with a blank includes serves as the
// catch-all, then the first rule of the list, then the default text.
std::string friendly_api_error(const std::vector<ApiConfigError>& rules, const std::vector<std::string>& candidates) {
  for (const auto& candidate : candidates)
    for (const auto& rule : rules)
      if (!rule.includes.empty() && candidate.find(rule.includes) != std::string::npos) return rule.error;
  for (const auto& rule : rules)
    if (is_blank(rule.includes)) return rule.error;
  if (!rules.empty()) return rules.front().error;
  return std::string(default_friendly_error);
}

Result<Json> fetch_models(const ApiContext& ctx) {
  auto env = read_api_environment(ctx.env);
  if (!env) return env.error();
  // Unlike the configuration, system-prompt and activity calls, this one goes ahead without a
  // machine id and sends the header with an empty value.
  const std::string machine_id = ctx.machine_id ? ctx.machine_id().value_or("") : "";
  HttpRequest r = make_request(ctx, "POST", join_api_url(env->endpoint, "/api/models", JoinForm::plain));
  r.headers = {{"Content-Type", "application/json"},
               {"Authorization", "Bearer " + env->access_key},
               {"machine_id", machine_id},
               {"app_version", ctx.app_version}};
  r.max_body = ctx.limits.models_body;
  return exchange(r, "Failed to make models request: ", "Failed to parse models response: ", KeyOrder::error_first,
                  [](std::string_view body) -> Result<Json> {
                    // The body is read into records and written out again, so the caller gets what
                    // the records serialize to, not the server's raw JSON.
                    auto list = parse_models_response(body);
                    if (!list) return list.error();
                    return serialize_model_list(list->models);
                  });
}

Result<Json> fetch_prompts(const ApiContext& ctx) {
  auto env = read_api_environment(ctx.env);
  if (!env) return env.error();
  HttpRequest r = make_request(ctx, "POST", join_api_url(env->endpoint, "/api/prompts", JoinForm::plain));
  r.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + env->access_key}};
  r.max_body = ctx.limits.prompts_body;
  // Read and serialized again in the same way as the model list.
  return exchange(r, "Failed to make prompts request: ", "Failed to parse prompts response: ", KeyOrder::error_first,
                  [](std::string_view body) -> Result<Json> {
                    auto prompts = parse_prompts_response(body);
                    if (!prompts) return prompts.error();
                    return serialize_prompts_response(*prompts);
                  });
}

Result<Json> create_system_prompt(const ApiContext& ctx, const std::string& user_prompt) {
  auto env = read_api_environment(ctx.env);
  if (!env) return env.error();
  // The id is required here, as in fetch_api_config, and is checked before the prompt is put into
  // a body.
  auto machine_id = ctx.machine_id ? ctx.machine_id() : std::nullopt;
  if (!machine_id) return make_error(std::string(machine_id_unavailable_text));
  HttpRequest r = make_request(ctx, "POST", join_api_url(env->endpoint, "/api/prompt", JoinForm::plain));
  r.headers = {{"Content-Type", "application/json"},
               {"Authorization", "Bearer " + env->access_key},
               {"machine_id", *machine_id},
               {"app_version", ctx.app_version}};
  Json body = Json::object();
  body["user_prompt"] = user_prompt;
  r.body = json_text(body);
  r.max_body = ctx.limits.system_prompt_body;
  return exchange(r, "Failed to make system prompt request: ", "Failed to parse system prompt response: ",
                  KeyOrder::error_first, [](std::string_view text) -> Result<Json> {
                    auto prompt = parse_system_prompt_response(text);
                    if (!prompt) return prompt.error();
                    return serialize_system_prompt_response(*prompt);
                  });
}

Result<Json> get_activity(const ApiContext& ctx) {
  auto env = read_api_environment(ctx.env);
  if (!env) return env.error();
  auto machine_id = ctx.machine_id ? ctx.machine_id() : std::nullopt;
  if (!machine_id) return make_error(std::string(machine_id_unavailable_text));
  HttpRequest r = make_request(ctx, "GET", join_api_url(env->endpoint, "/api/activity", JoinForm::trimmed));
  r.headers = {
      {"Authorization", "Bearer " + env->access_key}, {"machine_id", *machine_id}, {"app_version", ctx.app_version}};
  r.max_body = ctx.limits.activity_body;
  // This call asks for message_first where the others pass error_first; the choice matters only
  // for how an error status is turned into text.
  return exchange(r, "Failed to request activity: ", "Failed to parse activity response: ", KeyOrder::message_first,
                  [](std::string_view body) -> Result<Json> {
                    // The JSON library skips a leading byte-order mark, so it has to be refused
                    // before the parse.
                    if (body.substr(0, 3) == "\xEF\xBB\xBF") return make_error(std::string(decode_failure));
                    // Sorted members, the last of a repeated name kept.
                    nlohmann::json value = parse_bounded_json<nlohmann::json>(body);
                    // A failed parse shows up as a discarded value, not an exception, and must be
                    // caught before dump.
                    if (value.is_discarded()) return make_error(std::string(decode_failure));
                    // Going through text carries the sorted, deduplicated form over into Json:
                    // {"b":1,"a":2,"b":3} is dumped as {"a":2,"b":3} and parsed again from that.
                    return Json::parse(value.dump());
                  });
}

}  // namespace halvora::api
