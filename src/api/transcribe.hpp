#pragma once
// Transcription of one utterance through the primary and, when configured, the
// fallback speech-to-text endpoint that the service configuration names.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/context.hpp"
#include "api/records.hpp"
#include "api/transcription_text.hpp"

namespace halvora::api {

inline constexpr std::string_view transcription_failed_text = "Transcription failed. Please try again.";
// Its page went away while it ran: no one reads the answer, and no service is at fault.
inline constexpr std::string_view transcription_cancelled_text = "Transcription cancelled";
inline constexpr std::string_view transcription_not_configured_text =
    "Audio transcription is not configured for this workspace. Please contact support.";

// Standard padded base64 after an optional data-URL header (up to the first ",").
Result<std::string> decode_data_url_base64(std::string_view text);

// File name and type of the upload, from the audio's own signature.
struct AudioKind {
  std::string file_name;
  std::string content_type;
};
AudioKind audio_kind(std::string_view audio);

struct SpeechEndpoint {
  std::string url;
  std::string token;
  std::string model;
};
Result<std::string> transcribe_with_endpoint(const ApiContext& ctx, const SpeechEndpoint& endpoint,
                                             const std::string& audio,
                                             const std::optional<std::vector<UserAudioHeader>>& headers);

// The TranscriptionResult object, or the rejection text.
Result<Json> transcribe_audio(const ApiContext& ctx, const std::string& audio_base64);

}  // namespace halvora::api
