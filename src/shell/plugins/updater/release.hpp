#pragma once
// The update server's answer: one release, in the dynamic form {version, notes,
// pub_date, url, signature} or the static form with per-platform {url, signature}
// under "platforms".
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace halvora::shell::plugins::updater {

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

// The platform key of this build in the static form ("linux-x86_64").
std::string platform_target();

Result<Release> parse_release(const Json& document, std::string_view target);

// Semantic versions, an optional leading "v"; -1, 0 or 1. Unreadable versions are an error.
Result<int> compare_versions(std::string_view a, std::string_view b);

// Fills {{current_version}}, {{target}} and {{arch}} in an endpoint.
std::string endpoint_url(std::string_view endpoint, std::string_view current_version);

}  // namespace halvora::shell::plugins::updater
