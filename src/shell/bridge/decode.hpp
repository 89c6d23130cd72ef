#pragma once
// Typed reading of JSON values for command arguments, with serde-style mismatch
// descriptions ("invalid type: string \"x\", expected a boolean").
//
// Extend it for a record type T by declaring, in T's namespace,
//   Result<T> decode_json(const Json& value, std::type_identity<T>);
// (found by argument-dependent lookup), usually built with RecordReader, which
// accepts the object form and the array form (fields in declared order).
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace halvora::shell {

// Describes a JSON value the way the mismatch texts name it.
std::string describe_json(const Json& value);
Error invalid_type(const Json& value, std::string_view expected);

Result<bool> decode_json(const Json& value, std::type_identity<bool>);
Result<std::string> decode_json(const Json& value, std::type_identity<std::string>);
Result<Json> decode_json(const Json& value, std::type_identity<Json>);
Result<double> decode_json(const Json& value, std::type_identity<double>);
Result<float> decode_json(const Json& value, std::type_identity<float>);

// Integers: a fraction or an out-of-range number is refused.
Result<std::int64_t> decode_integer(const Json& value, std::int64_t min, std::uint64_t max, std::string_view type_name);

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) Result<T> decode_json(const Json& value,
                                                                                  std::type_identity<T>) {
  constexpr auto name = [] {
    if constexpr (std::is_same_v<T, std::int32_t>)
      return "i32";
    else if constexpr (std::is_same_v<T, std::uint32_t>)
      return "u32";
    else if constexpr (std::is_same_v<T, std::int64_t>)
      return "i64";
    else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, unsigned long long>)
      return "u64";
    else if constexpr (std::is_same_v<T, std::uint16_t>)
      return "u16";
    else if constexpr (std::is_same_v<T, std::uint8_t>)
      return "u8";
    else if constexpr (std::is_same_v<T, std::int16_t>)
      return "i16";
    else
      return "integer";
  }();
  auto r = decode_integer(value, static_cast<std::int64_t>(std::numeric_limits<T>::min()),
                          static_cast<std::uint64_t>(std::numeric_limits<T>::max()), name);
  if (!r) return r.error();
  if constexpr (std::is_unsigned_v<T>) {
    if (value.is_number_unsigned()) return static_cast<T>(value.get<std::uint64_t>());
  }
  return static_cast<T>(*r);
}

// Declared ahead of decode_as so that it finds them for any element type.
template <class T>
Result<std::optional<T>> decode_json(const Json& value, std::type_identity<std::optional<T>>);
template <class T>
Result<std::vector<T>> decode_json(const Json& value, std::type_identity<std::vector<T>>);

template <class T>
Result<T> decode_as(const Json& value) {
  return decode_json(value, std::type_identity<T>{});
}

template <class T>
Result<std::optional<T>> decode_json(const Json& value, std::type_identity<std::optional<T>>) {
  if (value.is_null()) return std::optional<T>{};
  auto r = decode_as<T>(value);
  if (!r) return r.error();
  return std::optional<T>(std::move(*r));
}

template <class T>
Result<std::vector<T>> decode_json(const Json& value, std::type_identity<std::vector<T>>) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto r = decode_as<T>(item);
    if (!r) return r.error();
    out.push_back(std::move(*r));
  }
  return out;
}

// Reads the fields of a record from its object form or its array form.
// Usage:
//   RecordReader r(value, "VadConfig", 9); if (!r) return r.error();
//   auto enabled = r.field<bool>("enabled"); if (!enabled) return enabled.error(); ...
// Unknown object members are ignored; the array form must have exactly the field count.
class RecordReader {
 public:
  RecordReader(const Json& value, std::string_view type_name, std::size_t field_count);
  explicit operator bool() const { return !failure_; }
  const Error& error() const { return *failure_; }

  template <class T>
  Result<T> field(std::string_view name) {
    const Json* v = locate(name);
    if (!v) return make_error("missing field `" + std::string(name) + "`");
    return decode_as<T>(*v);
  }

 private:
  const Json* locate(std::string_view name);
  const Json& value_;
  std::string type_name_;
  std::size_t count_;
  std::size_t next_index_ = 0;
  std::optional<Error> failure_;
};

}  // namespace halvora::shell
