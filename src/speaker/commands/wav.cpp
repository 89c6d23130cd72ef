#include "speaker/commands/wav.hpp"

#include <algorithm>
#include <cmath>

#include "shell/base64.hpp"
#include "speaker/log.hpp"

namespace halvora::speaker {

std::vector<float> normalize_audio(std::span<const float> samples, float target) {
  if (samples.empty()) return {};
  // A sample that is not finite counts as the WAV file will hold it: NaN as silence,
  // infinity as full scale; otherwise one such sample would silence all the others.
  // The sum is kept in double: in single precision it stops growing within minutes.
  double sum = 0.0;
  for (float x : samples) {
    if (std::isnan(x)) continue;
    sum += std::isinf(x) ? 1.0f : x * x;
  }
  const float rms = static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
  std::vector<float> out(samples.begin(), samples.end());
  // Near-silence is not amplified.
  if (rms < 0.001f) return out;
  const float gain = std::min(target / rms, 10.0f);
  for (float& x : out) {
    float y = x * gain;
    // Soft limit instead of clipping.
    if (std::fabs(y) > 1.0f) y = std::copysign(1.0f - std::exp(-std::fabs(y)), y);
    x = y;
  }
  return out;
}

namespace {
void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_tag(std::vector<std::uint8_t>& b, const char (&tag)[5]) { b.insert(b.end(), tag, tag + 4); }

std::int16_t to_pcm16(float x) {
  if (std::isnan(x)) return 0;
  float v = std::clamp(x, -1.0f, 1.0f) * 32767.0f;
  v = std::clamp(v, -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(v);  // truncates toward zero
}
}  // namespace

Result<std::vector<std::uint8_t>> samples_to_wav(std::uint32_t rate, std::span<const float> samples) {
  if (rate < 8000 || rate > 96000) {
    commands_log().error("Invalid sample rate: {}", rate);
    return make_error("Invalid sample rate: " + std::to_string(rate) + ". Expected 8000-96000 Hz");
  }
  if (samples.empty()) return make_error("Empty audio buffer");
  // The data chunk's size field is 32 bits.
  if (samples.size() > (0xFFFFFFFFull - 36) / 2) {
    commands_log().error("Failed to create WAV writer: audio too long for a WAV file");
    return make_error("audio too long for a WAV file");
  }
  const auto data_bytes = static_cast<std::uint32_t>(2 * samples.size());
  std::vector<std::uint8_t> b;
  b.reserve(44 + std::size_t{data_bytes});
  put_tag(b, "RIFF");
  put_u32(b, 36 + data_bytes);
  put_tag(b, "WAVE");
  put_tag(b, "fmt ");
  put_u32(b, 16);
  put_u16(b, 1);  // integer PCM
  put_u16(b, 1);  // mono
  put_u32(b, rate);
  put_u32(b, rate * 2);
  put_u16(b, 2);
  put_u16(b, 16);
  put_tag(b, "data");
  put_u32(b, data_bytes);
  for (float x : samples) {
    const auto v = static_cast<std::uint16_t>(to_pcm16(x));
    put_u16(b, v);
  }
  return b;
}

Result<std::string> samples_to_wav_base64(std::uint32_t rate, std::span<const float> samples) {
  auto wav = samples_to_wav(rate, samples);
  if (!wav) return wav.error();
  return shell::base64_encode(*wav);
}

}  // namespace halvora::speaker
