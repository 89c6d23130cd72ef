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

// The event commands check their arguments as the page types them, so a malformed
// call is still refused, and send nothing.
CommandBody accepted_with(const char* required) {
  return [required](Invoke& invoke, App&) {
    if (required)
      if (auto r = Args(invoke).required<std::string>(required); !r) return invoke.responder.reject(r.message());
    invoke.responder.resolve(nullptr);
  };
}

class AnalyticsPlugin final : public Plugin {
 public:
  AnalyticsPlugin() {
    declare("get_config", [](Invoke& invoke, App&) { invoke.responder.resolve(config_json()); });
    declare("get_distinct_id", [this](Invoke& invoke, App&) {
      auto id = analytics::distinct_id(identifier_, fallback_file_);
      if (!id) return invoke.responder.reject(id.message());
      invoke.responder.resolve(*id);
    });
    declare("identify", accepted_with("distinctId"));
    declare("alias", accepted_with("alias"));
    declare("capture", accepted_with("event"));
    declare("reset", accepted_with(nullptr));
  }
  std::string name() const override { return "posthog"; }

  Status init(App& app) override {
    if (sodium_init() < 0) return make_error("libsodium failed to start");
    identifier_ = app.config().identifier;
    fallback_file_ = app.paths().app_data / "analytics_id";
    return ok();
  }

 private:
  std::string identifier_;
  std::filesystem::path fallback_file_;
};

}  // namespace

std::unique_ptr<Plugin> make_analytics_plugin() { return std::make_unique<AnalyticsPlugin>(); }

}  // namespace halvora::shell::plugins
