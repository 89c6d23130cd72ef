#pragma once
// Reads the arguments of one command call from its payload, producing the exact
// rejection texts of the command bridge.
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge/decode.hpp"
#include "shell/bridge/invoke.hpp"

namespace halvora::shell {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

class Args {
 public:
  Args(const Payload& payload, std::string_view command) : payload_(payload), command_(command) {}
  explicit Args(const Invoke& invoke) : Args(invoke.payload, invoke.name) {}

  // Required: present, not null, of the expected type.
  template <class T>
  Result<T> required(std::string_view key) const {
    auto v = lookup(key, /*required=*/true);
    if (!v) return v.error();
    auto r = decode_as<T>(**v);
    if (!r) return make_error(invalid_args_text(key, command_, r.message()));
    return r;
  }

  // Optional ("or null"): missing or null means absent.
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    auto v = lookup(key, /*required=*/false);
    if (!v) return v.error();
    if (*v == nullptr || (*v)->is_null()) return std::optional<T>{};
    auto r = decode_as<T>(**v);
    if (!r) return make_error(invalid_args_text(key, command_, r.message()));
    return std::optional<T>(std::move(*r));
  }

 private:
  Result<const Json*> lookup(std::string_view key, bool required) const;
  const Payload& payload_;
  std::string command_;
};

}  // namespace halvora::shell
