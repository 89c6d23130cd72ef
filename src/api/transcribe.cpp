/*
 * Turns one base64 recording into a transcript by uploading it as a form to a speech endpoint,
 * then to a second one if the first fails. The audio is decoded once, and both attempts share its
 * bytes and the configured extra fields. Each attempt yields a transcript or an error. When
 * neither gives a transcript, the detailed messages go to the log and an error report, while the
 * caller gets one general text.
 */
#include "api/transcribe.hpp"

#include <chrono>

#include <spdlog/spdlog.h>

#include "api/cancel.hpp"
#include "api/http_client.hpp"
#include "api/reports.hpp"
#include "api/service.hpp"
#include "api/text.hpp"
#include "shell/base64.hpp"

namespace halvora::api {

Result<std::string> decode_data_url_base64(std::string_view text) {
  std::string_view rest = trim_unicode(text);
  // "data:audio/ogg;base64,T2dn" leaves "T2dn". A comma is not in the base64 alphabet, so bare
  // base64 passes through whole.
  if (auto comma = rest.find(','); comma != std::string_view::npos) rest.remove_prefix(comma + 1);
  auto bytes = shell::base64_decode(rest);
  if (!bytes) return make_error("Failed to decode audio data: " + bytes.message());
  return bytes;
}

AudioKind audio_kind(std::string_view audio) {
  if (audio.size() >= 4 && audio.substr(0, 4) == "\x1A\x45\xDF\xA3") return {"audio.webm", "audio/webm"};
  if (audio.size() >= 4 && audio.substr(0, 4) == "OggS") return {"audio.ogg", "audio/ogg"};
  // An MP4 file starts with a four-byte box size, so its mark sits at offset 4. The size test must
  // come first, because substr(4, 4) throws on fewer than four bytes.
  if (audio.size() >= 8 && audio.substr(4, 4) == "ftyp") return {"audio.mp4", "audio/mp4"};
  // Unrecognised audio, even an empty recording, is labelled WAV rather than refused.
  return {"audio.wav", "audio/wav"};
}

Result<std::string> transcribe_with_endpoint(const ApiContext& ctx, const SpeechEndpoint& endpoint,
                                             const std::string& audio,
                                             const std::optional<std::vector<UserAudioHeader>>& headers) {
  HttpRequest r = make_request(ctx, "POST", endpoint.url);
  r.headers = {{"Authorization", "Bearer " + endpoint.token}};
  const AudioKind kind = audio_kind(audio);
  std::vector<FormPart> form;
  form.push_back(FormPart{"file", audio, kind.file_name, kind.content_type});
  form.push_back(FormPart{"model", endpoint.model, std::nullopt, std::nullopt});
  if (headers) {
    for (const auto& h : *headers) {
      // These entries are sent as form fields beside the file and model, not as HTTP headers. A
      // blank key is skipped; the value goes out untrimmed.
      const std::string_view name = trim_unicode(h.key);
      if (name.empty()) continue;
      form.push_back(FormPart{std::string(name), h.value, std::nullopt, std::nullopt});
    }
  }
  r.form = std::move(form);
  r.max_body = ctx.limits.transcription_body;
  HttpOutcome out = http_send(r);
  if (out.stage == HttpStage::not_sent) return make_error("Transcription request failed to send: " + out.error);
  // The status is judged before the body: a body that failed to arrive loses the transcript of a
  // 2xx answer, but any other status is still reported, with a substitute text.
  if (out.status >= 200 && out.status <= 299) {
    if (out.stage == HttpStage::body_failed) return make_error("Failed to read transcription response: " + out.error);
    return read_transcription_text(decode_body_text(out.body, out.content_type), out.content_type);
  }
  const std::string body = out.stage == HttpStage::done ? decode_body_text(out.body, out.content_type)
                                                        : std::string("Unable to read transcription error response");
  return make_error("Transcription request returned " + status_text(out.status) + " with body: " + body);
}

namespace {
// A primary that stalls leaves the fallback a third of the call's time.
ApiContext primary_context(const ApiContext& ctx, bool has_fallback) {
  if (!has_fallback || !ctx.deadline) return ctx;
  ApiContext primary = ctx;
  const auto now = std::chrono::steady_clock::now();
  // With 30 s left the primary gets 20 s. A deadline already past is kept as it is.
  if (*ctx.deadline > now) primary.deadline = now + (*ctx.deadline - now) * 2 / 3;
  return primary;
}
}  // namespace

Result<Json> transcribe_audio(const ApiContext& ctx, const std::string& audio_base64) {
  auto choice = hosted_model_choice(ctx);
  if (!choice) return choice.error();
  auto config = fetch_api_config(ctx, choice->provider, choice->model);
  if (!config) return config.error();
  if (!config->user_audio) return make_error(std::string(transcription_not_configured_text));
  const UserAudioConfig& stt = *config->user_audio;
  auto audio = decode_data_url_base64(audio_base64);
  if (!audio) return audio.error();

  auto success = [](std::string transcript) {
    Json result = Json::object();
    result["success"] = true;
    result["transcription"] = std::move(transcript);
    result["error"] = nullptr;
    return result;
  };
  // A fallback needs both its URL and its token; without its own model it uses the primary's.
  const bool has_fallback = stt.fallback_url && stt.fallback_user_token;
  auto primary = transcribe_with_endpoint(primary_context(ctx, has_fallback), {stt.url, stt.user_token, stt.model},
                                          *audio, stt.headers);
  if (primary) return success(std::move(*primary));
  // Tested after success, so a transcript that arrived is still returned, and before the fallback,
  // so a cancelled call makes no second upload and files no error report.
  if (ctx.cancel && ctx.cancel->cancelled()) return make_error(std::string(transcription_cancelled_text));

  std::string fallback_error = "fallback not configured";
  if (has_fallback) {
    auto fallback = transcribe_with_endpoint(
        ctx, {*stt.fallback_url, *stt.fallback_user_token, stt.fallback_model.value_or(stt.model)}, *audio,
        stt.headers);
    if (fallback) return success(std::move(*fallback));
    fallback_error = fallback.message();
  }
  api_log().warn("Audio transcription failed for all configured endpoints primary_error=\"{}\" fallback_error=\"{}\"",
                 primary.message(), fallback_error);
  start_error_report(ctx, ErrorReport{"Primary: " + primary.message() + " | Fallback: " + fallback_error,
                                      "/api/transcribe", choice->model, choice->provider});
  return make_error(std::string(transcription_failed_text));
}

}  // namespace halvora::api
