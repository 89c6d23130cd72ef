// Utterances as the voice-activity task hands them over: any float samples (NaN,
// infinities, denormals included) at any rate become a well-formed WAV file.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.hpp"
#include "shell/base64.hpp"
#include "speaker/commands/wav.hpp"

using namespace halvora;

// Takes a sample rate from the first four bytes and float samples from the rest, normalises them,
// then checks the WAV bytes against their base64 form.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t rate;
  std::memcpy(&rate, data, 4);
  // Whole samples only: 11 bytes leave 7 after the rate, which is one sample with 3 bytes ignored.
  std::vector<float> samples((size - 4) / sizeof(float));
  if (!samples.empty()) std::memcpy(samples.data(), data + 4, samples.size() * sizeof(float));

  const auto normalised = speaker::normalize_audio(samples, speaker::kNormalizeTarget);
  HALVORA_FUZZ_CHECK(normalised.size() == samples.size());
  auto wav = speaker::samples_to_wav(rate, normalised);
  if (!wav) return 0;
  // A 44-byte header, then two bytes per sample: 3 samples make 50 bytes.
  HALVORA_FUZZ_CHECK(wav->size() == 44 + 2 * samples.size());
  HALVORA_FUZZ_CHECK(std::memcmp(wav->data(), "RIFF", 4) == 0);
  auto encoded = speaker::samples_to_wav_base64(rate, normalised);
  HALVORA_FUZZ_CHECK(encoded.has_value());
  auto decoded = shell::base64_decode(*encoded);
  HALVORA_FUZZ_CHECK(decoded.has_value());
  HALVORA_FUZZ_CHECK(decoded->size() == wav->size() && std::memcmp(decoded->data(), wav->data(), wav->size()) == 0);
  return 0;
}
