// The hosted service's answer bodies and the stored model text. A record that was
// read writes out as JSON that reads back the same.
#include <cstdint>

#include "api/records.hpp"
#include "fuzz_input.hpp"

using namespace halvora;

// Picks one parser by the first byte modulo 5 and hands it the remaining bytes, so a first byte of
// 7 reads a system prompt answer. The first three cases write an accepted record out, parse it
// again and compare fields; the last two only have to return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto text = fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      if (auto r = api::parse_models_response(text)) {
        // The serializer's result is placed under a "models" member here, because the parser takes
        // the whole answer and not the bare list.
        auto again =
            api::parse_models_response("{\"models\":" + api::json_text(api::serialize_model_list(r->models)) + "}");
        HALVORA_FUZZ_CHECK(again && again->models == r->models);
      }
      break;
    case 1:
      if (auto r = api::parse_prompts_response(text)) {
        auto again = api::parse_prompts_response(api::json_text(api::serialize_prompts_response(*r)));
        HALVORA_FUZZ_CHECK(again && again->prompts == r->prompts && again->total == r->total &&
                           again->last_updated == r->last_updated);
      }
      break;
    case 2:
      if (auto r = api::parse_system_prompt_response(text)) {
        auto again = api::parse_system_prompt_response(api::json_text(api::serialize_system_prompt_response(*r)));
        HALVORA_FUZZ_CHECK(again && again->prompt_name == r->prompt_name && again->system_prompt == r->system_prompt);
      }
      break;
    case 3:
      (void)api::parse_model_text(text);
      break;
    default:
      (void)api::parse_api_config_response(text);
      break;
  }
  return 0;
}
