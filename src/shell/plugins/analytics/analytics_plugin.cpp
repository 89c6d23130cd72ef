// "plugin:posthog": hands the analytics settings to the page's client. The API key is
// empty, which keeps analytics off: the event commands accept their arguments and
// send nothing.
#include <sodium.h>

#include "shell/app.hpp"
#include "shell/bridge/args.hpp"
#include "shell/plugins/analytics/distinct_id.hpp"
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {
namespace {

constexpr const char* api_key = "";
constexpr const char* api_host = "https://us.i.posthog.com";

Json config_json() {
  Json options = Json::object();
  options["disable_session_recording"] = true;
  options["capture_pageview"] = false;
  options["capture_pageleave"] = false;
  Json out = Json::object();
  out["apiKey"] = api_key;
  out["apiHost"] = api_host;
  out["options"] = std::move(options);
  return out;
}

class AnalyticsPlugin final : public Plugin {
 public:
  std::string name() const override { return "posthog"; }

  Status init(App& app) override {
    if (sodium_init() < 0) return make_error("libsodium failed to start");
    identifier_ = app.config().identifier;
    fallback_file_ = app.paths().app_data / "analytics_id";
    return ok();
  }

  bool handle(const std::string& command, Invoke& invoke, App&) override {
    Args args(invoke);
    if (command == "get_config") {
      invoke.responder.resolve(config_json());
    } else if (command == "get_distinct_id") {
      auto id = analytics::distinct_id(identifier_, fallback_file_);
      if (!id)
        invoke.responder.reject(id.message());
      else
        invoke.responder.resolve(*id);
    } else if (command == "identify" || command == "alias" || command == "capture" || command == "reset") {
      // Typed like the page sends them, so a malformed call is still refused.
      if (command == "identify") {
        if (auto r = args.required<std::string>("distinctId"); !r) return invoke.responder.reject(r.message()), true;
      } else if (command == "alias") {
        if (auto r = args.required<std::string>("alias"); !r) return invoke.responder.reject(r.message()), true;
      } else if (command == "capture") {
        if (auto r = args.required<std::string>("event"); !r) return invoke.responder.reject(r.message()), true;
      }
      invoke.responder.resolve(nullptr);
    } else {
      return false;
    }
    return true;
  }

 private:
  std::string identifier_;
  std::filesystem::path fallback_file_;
};

}  // namespace

std::unique_ptr<Plugin> make_analytics_plugin() { return std::make_unique<AnalyticsPlugin>(); }

}  // namespace halvora::shell::plugins
