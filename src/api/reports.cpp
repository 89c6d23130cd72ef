/*
 * Posts error reports and usage pings as small JSON bodies, without giving callers any result. The
 * start functions hand a copy of the context and the data to the background runner. The task then
 * gathers the identity, builds the body and sends it once, with no retry. If the identity can't be
 * completed, nothing is sent.
 */
#include "api/reports.hpp"

#include <spdlog/spdlog.h>

#include "api/http_client.hpp"

namespace halvora::api {

namespace {

// What a post needs besides its own data. Both senders allow for an empty `selected` and have a
// fallback for it.
struct Identity {
  ApiEnvironment env;
  std::optional<Model> selected;
  std::string machine_id;
};

// The silent exits shared by both tasks.
std::optional<Identity> identity(const ApiContext& ctx) {
  auto env = read_api_environment(ctx.env);
  if (!env) return std::nullopt;
  auto selected = selected_hosted_model(ctx);
  if (!selected) return std::nullopt;
  // An unset reader, no identifier and an empty identifier all count the same: the post is
  // dropped.
  auto machine_id = ctx.machine_id ? ctx.machine_id() : std::nullopt;
  if (!machine_id || machine_id->empty()) return std::nullopt;
  return Identity{std::move(*env), std::move(*selected), std::move(*machine_id)};
}

// Connecting and the whole exchange share one limit, so a slow connection leaves less time for the
// answer.
HttpRequest background_post(const ApiContext& ctx, const Identity& id, std::string_view path, std::string body) {
  HttpRequest r;
  r.method = "POST";
  r.url = join_api_url(id.env.endpoint, path, JoinForm::trimmed);
  r.headers = {{"Authorization", "Bearer " + id.env.access_key}, {"Content-Type", "application/json"}};
  r.body = std::move(body);
  r.connect_timeout = ctx.limits.background;
  r.total_timeout = ctx.limits.background;
  // The reply is never read.
  r.max_body = 0;
  r.max_error_body = 0;
  return r;
}

}  // namespace

void report_api_error(const ApiContext& ctx, const ErrorReport& report) {
  auto id = identity(ctx);
  if (!id) return;
  nlohmann::json body = nlohmann::json::object();
  body["app_version"] = ctx.app_version;
  body["endpoint"] = report.endpoint;
  body["error_message"] = report.error_message;
  body["machine_id"] = id->machine_id;
  // The report's own value wins, even an empty one; then the selected model, then an empty string.
  body["model"] = report.model ? *report.model : id->selected ? id->selected->model : std::string();
  body["provider"] = report.provider ? *report.provider : id->selected ? id->selected->provider : std::string();
  const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto request = background_post(ctx, *id, "/api/error", text);
  api_log().debug("Reporting API error: {}", text);
  HttpOutcome out = http_send(request);
  // Only an exchange without any answer is logged. An error status, or a reply whose body exceeds
  // the zero limit, means the service was reached.
  if (out.stage == HttpStage::not_sent)
    api_log().warn("Failed to report API error: {}", out.error);
}

void send_activity_usage(const ApiContext& ctx, const UsagePing& ping) {
  auto id = identity(ctx);
  if (!id) return;
  nlohmann::json body = nlohmann::json::object();
  // The other way round from the error report: the selected model wins and the ping's own value is
  // the fallback.
  body["ai_model"] = id->selected ? id->selected->model : ping.ai_model;
  body["app_version"] = ping.app_version;
  body["machine_id"] = id->machine_id;
  // Carried over as text and parsed again into the body's JSON type. Without usage the member is
  // left out, not written as null.
  if (ping.usage) body["usage"] = nlohmann::json::parse(ping.usage->dump());
  auto request =
      background_post(ctx, *id, "/api/activity", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  (void)http_send(request);
}

// The task owns copies of the context and the report, since it may run after the caller has
// returned. Without a background runner the report is dropped.
void start_error_report(const ApiContext& ctx, ErrorReport report) {
  if (!ctx.spawn_background) return;
  ctx.spawn_background([ctx, report = std::move(report)] { report_api_error(ctx, report); });
}

void start_usage_ping(const ApiContext& ctx, UsagePing ping) {
  if (!ctx.spawn_background) return;
  ctx.spawn_background([ctx, ping = std::move(ping)] { send_activity_usage(ctx, ping); });
}

}  // namespace halvora::api
