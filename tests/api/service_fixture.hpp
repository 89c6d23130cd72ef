/*
 * Connects the code under test to a fake server and to plain fields that a test can set and
 * inspect. ctx() hands out callbacks that reach back into the fixture, so settings flow in from
 * env, machine and stored, and results flow out into events. Work given to spawn_background runs
 * on real threads, and a test calls join_background() before checking what they did. The mutex
 * guards events and background, which those threads may touch.
 */
#pragma once
// The fixture the service tests share: one loopback fake of the hosted service for the suite,
// and a context whose environment, machine identifier and events each test sets and reads.
// It lives outside an unnamed namespace so that every file's tests use one fixture type.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/service.hpp"
#include "fake_service.hpp"

namespace halvora::api::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

class ServiceTest : public ::testing::Test {
 protected:
  // The process is started once per suite because it is shared; the reset in SetUp is what keeps
  // one test's scripts and requests from reaching the next.
  static void SetUpTestSuite() { fake = new FakeService(); }
  static void TearDownTestSuite() {
    delete fake;
    fake = nullptr;
  }
  void SetUp() override {
    fake->reset();
    env = {{"APP_ENDPOINT", fake->base()}, {"API_ACCESS_KEY", "secret-key"}};
  }
  // Background threads may still use the fixture through the context, so they have to finish
  // before its members are destroyed. Destroying a joinable std::thread would also end the
  // process.
  void TearDown() override { join_background(); }

  // The callbacks capture this and read the fields when called, so a test may change stored or env
  // after creating the context. The context must not outlive the fixture.
  ApiContext ctx() {
    ApiContext c;
    c.env = [this](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    c.machine_id = [this] { return machine; };
    c.app_version = "0.1.9";
    c.selected_model_text = [this] { return stored; };
    c.emit = [this](std::string name, Json payload) {
      std::lock_guard lock(mutex);
      events.emplace_back(std::move(name), std::move(payload));
    };
    c.spawn_background = [this](std::function<void()> fn) {
      std::lock_guard lock(mutex);
      background.emplace_back(std::move(fn));
    };
    // Bounds the wait in tests where the server goes silent without closing the connection.
    c.limits.stream_idle = std::chrono::milliseconds(1500);
    return c;
  }
  // The list is swapped out under the lock and joined outside it. Joining with the mutex held
  // would deadlock as soon as a thread tried to emit an event.
  void join_background() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex);
      threads.swap(background);
    }
    for (auto& t : threads) t.join();
  }
  // Overrides replace whole top-level members and are not merged: passing user_audio drops all the
  // defaults inside it.
  Json config(Json overrides = Json::object()) {
    Json c = {{"url", fake->base() + "/v1/chat/completions"},
              {"user_token", "chat-token"},
              {"model", "cfg-model"},
              {"body", ""},
              {"user_audio",
               {{"url", fake->base() + "/stt/primary"},
                {"fallback_url", fake->base() + "/stt/fallback"},
                {"model", "stt-model"},
                {"user_token", "stt-token"},
                {"fallback_user_token", "stt-fallback-token"},
                {"headers",
                 Json::array({Json{{"key", "  language "}, {"value", " en "}}, Json{{"key", " "}, {"value", "x"}}})}}},
              {"errors", Json::array()}};
    for (auto& [k, v] : overrides.items()) c[k] = v;
    return c;
  }
  void serve_config(const Json& c) { fake->script("/api/response", {{"status", 200}, {"body", c.dump()}}); }
  // Builds one server-sent event per text. With done set to false the final [DONE] is left out, so
  // the stream looks unfinished to the client.
  static Json sse_pieces(const std::vector<std::string>& texts, bool done = true) {
    Json pieces = Json::array();
    for (const auto& t : texts)
      pieces.push_back(
          {{"data",
            "data: " + Json{{"choices", Json::array({Json{{"delta", Json{{"content", t}}}}})}}.dump() + "\n\n"}});
    if (done) pieces.push_back({{"data", "data: [DONE]\n\n"}});
    return pieces;
  }
  std::vector<std::string> event_names() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.first);
    return out;
  }

  static inline FakeService* fake = nullptr;
  std::map<std::string, std::string> env;
  std::optional<std::string> machine = std::string("mid-1");
  // By default the lookup succeeds but finds nothing, meaning no model is selected. That is
  // different from a Result holding an error.
  Result<std::optional<std::string>> stored = std::optional<std::string>{};
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> events;
  std::vector<std::thread> background;
};

}  // namespace halvora::api::testing
