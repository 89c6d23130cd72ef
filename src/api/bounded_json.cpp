#include "api/bounded_json.hpp"

#include "shell/json_depth.hpp"

namespace halvora::api {

bool nesting_within(std::string_view text, std::size_t max_depth) {
  return static_cast<bool>(shell::check_json_depth(text, max_depth));
}

}  // namespace halvora::api
