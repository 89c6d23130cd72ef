// The settings file as found on disk: a record that was read writes out as text
// that reads back the same.
#include <cstdint>

#include "fuzz_input.hpp"
#include "settings_store/settings_record.hpp"

using namespace halvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto record = settings_store::parse_storage(fuzz::as_text(data, size));
  if (!record) return 0;
  auto text = settings_store::serialize_storage(*record);
  if (!text) return 0;  // a stored value that is not UTF-8 cannot be written
  auto again = settings_store::parse_storage(*text);
  HALVORA_FUZZ_CHECK(again.has_value());
  HALVORA_FUZZ_CHECK(*again == *record);
  (void)settings_store::storage_to_json(*record).dump(-1, ' ', false, Json::error_handler_t::replace);
  return 0;
}
