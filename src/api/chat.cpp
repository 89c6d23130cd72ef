/*
 * Builds the chat request and runs one streamed answer to its end. The stored model choice selects
 * a configuration, which supplies the URL, token, model and extra body members; the reply's pieces
 * go through an SseReader, whose texts are emitted as chunk events. A transfer that fails before,
 * at or after the response head yields candidate texts for friendly_api_error and a background
 * report. A cancel instead returns its fixed text and starts no report.
 */
#include "api/chat.hpp"

#include "api/bounded_json.hpp"
#include "api/cancel.hpp"
#include "api/http_client.hpp"
#include "api/reports.hpp"
#include "api/service.hpp"
#include "api/text.hpp"

namespace halvora::api {

namespace {
using SortedJson = nlohmann::json;  // std::map members: written in ascending key order

SortedJson parse_sorted(std::string_view text) { return parse_bounded_json<SortedJson>(text); }
}  // namespace

std::string build_chat_body(const ChatArgs& args, const std::string& model, std::string_view extra_body_text) {
  SortedJson messages = SortedJson::array();
  if (args.system_prompt) messages.push_back({{"role", "system"}, {"content", *args.system_prompt}});
  // History that is not a JSON array, malformed text included, is left out without failing the
  // request. Array items pass through unchanged, between the system prompt and the new user
  // message.
  if (args.history) {
    SortedJson history = parse_sorted(*args.history);
    if (history.is_array())
      for (auto& item : history) messages.push_back(std::move(item));
  }
  SortedJson content = SortedJson::array();
  content.push_back({{"type", "text"}, {"text", args.user_message}});
  auto add_image = [&](const std::string& data) {
    content.push_back({{"type", "image_url"}, {"image_url", {{"url", "data:image/jpeg;base64," + data}}}});
  };
  // One string or an array of strings is accepted; null and entries that are not strings add no
  // image part.
  if (args.image_base64.is_string()) {
    add_image(args.image_base64.get<std::string>());
  } else if (args.image_base64.is_array()) {
    for (const auto& item : args.image_base64)
      if (item.is_string()) add_image(item.get<std::string>());
  }
  messages.push_back({{"role", "user"}, {"content", std::move(content)}});

  SortedJson body = SortedJson::object();
  body["model"] = model;
  body["messages"] = std::move(messages);
  body["stream"] = true;
  // Extra members go in last, so they replace those set above: an extra text of {"stream":false}
  // sends `stream` as false.
  SortedJson extra = extra_body_text.empty() ? SortedJson() : parse_sorted(extra_body_text);
  if (extra.is_object())
    for (auto& [key, value] : extra.items()) body[key] = value;
  // With `replace`, bytes that are not UTF-8 become U+FFFD instead of making dump throw.
  return body.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

Result<std::string> chat_stream_response(const ApiContext& ctx, const ChatArgs& args) {
  auto cancelled = [&] { return ctx.cancel && ctx.cancel->cancelled(); };
  // Answers false when the stream was cancelled: the event is then not sent.
  auto emit = [&](const char* name, Json payload) {
    // With no event function there is nothing to send, but the caller still learns whether a
    // cancel has come.
    if (!ctx.emit) return !cancelled();
    if (!ctx.cancel) {
      ctx.emit(name, std::move(payload));
      return true;
    }
    // The check and the send both happen under the token's lock, so a cancel cannot slip in
    // between them.
    return ctx.cancel->unless_cancelled([&] { ctx.emit(name, std::move(payload)); });
  };
  auto cancellation = [] { return make_error(std::string(chat_cancelled_text)); };

  auto choice = hosted_model_choice(ctx);
  if (!choice) return choice.error();
  auto config = fetch_api_config(ctx, choice->provider, choice->model);
  // Asked before the fetch's own error, which could otherwise hide that a cancel caused it.
  if (cancelled()) return cancellation();
  if (!config) return config.error();
  const std::vector<ApiConfigError> rules = config->errors.value_or(std::vector<ApiConfigError>{});

  auto report = [&](std::string error_text) {
    start_error_report(ctx, ErrorReport{std::move(error_text), "/api/chat", choice->model, choice->provider});
  };

  HttpRequest request;
  request.method = "POST";
  request.url = config->url;
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + config->user_token}};
  request.body = build_chat_body(args, config->model, config->body);
  request.connect_timeout = ctx.limits.connect;
  request.idle_timeout = ctx.limits.stream_idle;
  request.cancel = ctx.cancel;

  // The answer of `emit` is not needed here: a cancel also ends the transfer, and the check after
  // it returns the cancellation.
  SseReader reader([&](const std::string& text) { emit("chat_stream_chunk", Json(text)); }, ctx.limits.stream_line,
                   ctx.limits.stream_total);
  bool success = false;
  HttpOutcome out = http_send_streamed(
      request,
      [&](long status, const std::string&) {
        success = status >= 200 && status <= 299;
        return success;
      },
      [&](std::string_view piece) { return reader.feed(piece); });
  // The token is asked too, since a cancel can arrive when the transfer has already finished or
  // failed.
  if (out.stage == HttpStage::cancelled || cancelled()) return cancellation();

  if (out.stage == HttpStage::not_sent) {
    std::vector<std::string> candidates{out.error};
    // A candidate of its own because some error texts, such as "builder error", do not contain the
    // URL.
    if (auto url = normalised_url(config->url)) candidates.push_back(*url);
    report(out.error);
    return make_error(friendly_api_error(rules, candidates));
  }
  if (!success) {
    const bool readable = out.stage == HttpStage::done;
    // An error body that broke off is replaced by a fixed text. One cut at its size limit still
    // has the stage `done` and is used.
    const std::string body_text =
        readable ? decode_body_text(out.body, out.content_type) : std::string("Unknown server error");
    const std::string status = status_text(out.status);
    std::vector<std::string> candidates{body_text, status};
    if (readable) {
      const Json doc = parse_answer_json(body_text);
      if (doc.is_object()) {
        if (auto e = doc.find("error"); e != doc.end() && e->is_string()) candidates.push_back(e->get<std::string>());
        if (auto m = doc.find("message"); m != doc.end() && m->is_string()) candidates.push_back(m->get<std::string>());
      }
    }
    report(status + ": " + body_text);
    return make_error(friendly_api_error(rules, candidates));
  }
  // The head was 2xx but the body failed. When the reader refused a piece, its own reason says
  // more than the client's general "reading stopped".
  if (out.stage == HttpStage::body_failed) {
    const std::string error = reader.failure().empty() ? out.error : reader.failure();
    report(error);
    return make_error(friendly_api_error(rules, {error}));
  }
  // The unfinished last line is dropped with the reader.
  const std::string answer = reader.answer();
  // A cancel that comes before this event still wins: the finished answer is withheld and the call
  // ends as cancelled.
  if (!emit("chat_stream_complete", Json(answer))) return cancellation();
  // An answer without a delta or without text is still returned, but no usage ping is sent for it.
  if (reader.delta_seen() && !answer.empty())
    start_usage_ping(ctx, UsagePing{config->model, ctx.app_version, reader.usage()});
  return answer;
}

}  // namespace halvora::api
