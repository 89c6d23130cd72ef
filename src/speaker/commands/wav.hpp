#pragma once
// Utterance format: loudness normalisation and 16-bit mono PCM WAV in base64.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace halvora::speaker {

inline constexpr float kNormalizeTarget = 0.1f;

std::vector<float> normalize_audio(std::span<const float> samples, float target);
// The WAV file itself (44-byte header, then the samples).
Result<std::vector<std::uint8_t>> samples_to_wav(std::uint32_t sample_rate, std::span<const float> samples);
Result<std::string> samples_to_wav_base64(std::uint32_t sample_rate, std::span<const float> samples);

}  // namespace halvora::speaker
