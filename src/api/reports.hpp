#pragma once
// Background requests that tell the hosted service what happened: error reports and
// usage pings. Neither is retried or awaited; failures before sending end silently.
#include <optional>
#include <string>

#include "api/context.hpp"

namespace halvora::api {

struct ErrorReport {
  std::string error_message;
  std::string endpoint;  // "/api/chat" or "/api/transcribe"
  std::optional<std::string> model;
  std::optional<std::string> provider;
};

struct UsagePing {
  std::string ai_model;
  std::string app_version;
  std::optional<Json> usage;
};

// Run to their end on the calling thread.
void report_api_error(const ApiContext& ctx, const ErrorReport& report);
void send_activity_usage(const ApiContext& ctx, const UsagePing& ping);

// Start them through the context's background spawner with copies of everything.
void start_error_report(const ApiContext& ctx, ErrorReport report);
void start_usage_ping(const ApiContext& ctx, UsagePing ping);

}  // namespace halvora::api
