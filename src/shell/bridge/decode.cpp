/*
 * Turns JSON values into C++ values and words the mismatches. The scalar overloads test the JSON
 * type before reading; the integer template in the header goes through `decode_integer` with its
 * type's limits. `RecordReader` checks a record's shape once, on construction, and `field` then
 * fetches each value with `locate` and decodes it.
 */
#include "shell/bridge/decode.hpp"

#include <cmath>

namespace halvora::shell {

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::number_integer:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: {
      std::string text = value.dump();
      // Digits alone would read as an integer in the message, so `5` becomes `5.0`.
      if (text.find_first_of(".eE") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Error invalid_type(const Json& value, std::string_view expected) {
  return make_error("invalid type: " + describe_json(value) + ", expected " + std::string(expected));
}

Result<bool> decode_json(const Json& value, std::type_identity<bool>) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<std::string> decode_json(const Json& value, std::type_identity<std::string>) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<Json> decode_json(const Json& value, std::type_identity<Json>) { return value; }

Result<double> decode_json(const Json& value, std::type_identity<double>) {
  // Integers pass as well: 3 reads as 3.0.
  if (!value.is_number()) return invalid_type(value, "f64");
  return value.get<double>();
}

Result<float> decode_json(const Json& value, std::type_identity<float>) {
  if (!value.is_number()) return invalid_type(value, "f32");
  return static_cast<float>(value.get<double>());
}

Result<std::int64_t> decode_integer(const Json& value, std::int64_t min, std::uint64_t max,
                                    std::string_view type_name) {
  std::string expected(type_name);
  // Tested first because `is_number_integer` is also true for unsigned numbers.
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > max) return make_error("invalid value: integer `" + value.dump() + "`, expected " + expected);
    // Above the signed range the cast wraps: 18446744073709551615 comes back as -1. The template
    // in the header therefore reads unsigned values again and uses this result only as the range
    // check.
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    // `v` is cast only when it is not negative, since -1 would turn into a huge number and exceed
    // `max`. So -1 passes for `i32` and fails for `u8` on `min` 0.
    if (v < min || (v >= 0 && static_cast<std::uint64_t>(v) > max))
      return make_error("invalid value: integer `" + value.dump() + "`, expected " + expected);
    return v;
  }
  return invalid_type(value, expected);
}

RecordReader::RecordReader(const Json& value, std::string_view type_name, std::size_t field_count)
    : value_(value), type_name_(type_name), count_(field_count) {
  if (value.is_array()) {
    if (value.size() != field_count) {
      failure_ = make_error("invalid length " + std::to_string(value.size()) + ", expected struct " + type_name_ +
                            " with " + std::to_string(field_count) + " elements");
    }
  } else if (!value.is_object()) {
    failure_ = invalid_type(value, "struct " + type_name_);
  }
}

const Json* RecordReader::locate(std::string_view name) {
  // The array form goes by position and ignores `name`: each call uses up one element, so fields
  // must be read in their declared order.
  if (value_.is_array()) {
    if (next_index_ >= value_.size()) return nullptr;
    return &value_[next_index_++];
  }
  auto it = value_.find(std::string(name));
  return it == value_.end() ? nullptr : &*it;
}

}  // namespace halvora::shell
