// A plugin whose start goes on beside the loop: the pages' calls to it wait for the
// start and are then answered in order; a failed start refuses them, and every later
// call, with its reason; other plugins' calls never wait for it.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>

#include "support/test_host.hpp"

namespace halvora {
namespace {

using test_support::TestHost;

// Starts when the test says so, from a thread of its own, as a migration would end.
struct Gate {
  std::mutex mutex;
  std::function<void(Status)> done;
  void finish(Status status) {
    std::function<void(Status)> d;
    {
      std::lock_guard lock(mutex);
      d = std::move(done);
    }
    std::thread([d = std::move(d), status = std::move(status)] { d(status); }).join();
  }
};

class SlowPlugin final : public shell::Plugin {
 public:
  SlowPlugin(std::string name, std::shared_ptr<Gate> gate) : name_(std::move(name)), gate_(std::move(gate)) {
    declare("echo", [this](shell::Invoke& invoke, shell::App&) {
      served.push_back(invoke.payload.json().value("n", -1));
      invoke.responder.resolve(served.back());
    });
  }
  std::string name() const override { return name_; }
  void when_started(std::function<void(Status)> done) override {
    if (!gate_) return done(ok());
    std::lock_guard lock(gate_->mutex);
    gate_->done = std::move(done);
  }
  std::vector<int> served;

 private:
  std::string name_;
  std::shared_ptr<Gate> gate_;
};

struct Started {
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  SlowPlugin* slow = nullptr;
  std::unique_ptr<TestHost> host;

  Started() {
    test_support::HostOptions o;
    o.grants = test_support::grants(R"({"capabilities":[{"identifier":"t","windows":["dashboard"],"local":true,
        "plugins":{"slow":{"commands":["echo"]},"quick":{"commands":["echo"]}}}]})");
    auto plugin = std::make_unique<SlowPlugin>("slow", gate);
    slow = plugin.get();
    o.plugins.push_back(std::move(plugin));
    o.plugins.push_back(std::make_unique<SlowPlugin>("quick", nullptr));
    o.windows.push_back(test_support::hidden_window("dashboard"));
    host = std::make_unique<TestHost>(std::move(o));
  }

  // Sends a call without waiting for its answer.
  std::shared_ptr<std::optional<shell::Answer>> send(const std::string& command, int n) {
    auto slot = std::make_shared<std::optional<shell::Answer>>();
    host->platform->page_call("dashboard", Json{{"cmd", command}, {"args", {{"n", n}}}},
                              shell::Responder([slot](shell::Answer a) { *slot = std::move(a); }));
    host->platform->drain();
    return slot;
  }
};

TEST(PluginStart, CallsWaitForTheStartThenRunInTheirOrder) {
  Started t;
  auto first = t.send("plugin:slow|echo", 1);
  auto second = t.send("plugin:slow|echo", 2);
  // Another plugin's calls do not wait.
  auto quick = t.host->call("dashboard", "plugin:quick|echo", Json{{"n", 9}});
  EXPECT_TRUE(quick.ok) << quick.error;
  EXPECT_FALSE(first->has_value());
  EXPECT_FALSE(second->has_value());
  EXPECT_TRUE(t.slow->served.empty());

  t.gate->finish(ok());
  ASSERT_TRUE(t.host->platform->drain_until([&] { return first->has_value() && second->has_value(); }));
  EXPECT_EQ((*first)->value, 1);
  EXPECT_EQ((*second)->value, 2);
  EXPECT_EQ(t.slow->served, (std::vector<int>{1, 2}));
  // Once started, a call runs at once.
  auto later = t.host->call("dashboard", "plugin:slow|echo", Json{{"n", 3}});
  EXPECT_EQ(later.value, 3);
}

TEST(PluginStart, AFailedStartRefusesTheWaitingAndTheLaterCallsWithItsReason) {
  Started t;
  auto waiting = t.send("plugin:slow|echo", 1);
  t.gate->finish(make_error("migration 3 failed"));
  ASSERT_TRUE(t.host->platform->drain_until([&] { return waiting->has_value(); }));
  EXPECT_FALSE((*waiting)->ok);
  EXPECT_EQ((*waiting)->error, "plugin slow: migration 3 failed");
  auto later = t.host->call("dashboard", "plugin:slow|echo", Json{{"n", 2}});
  EXPECT_FALSE(later.ok);
  EXPECT_EQ(later.error, "plugin slow: migration 3 failed");
  EXPECT_TRUE(t.slow->served.empty());
  // The grants still come first.
  auto refused = t.host->call("elsewhere", "plugin:slow|echo", Json{{"n", 4}});
  EXPECT_EQ(refused.error, "Command plugin:slow|echo not allowed for window elsewhere");
}

}  // namespace
}  // namespace halvora
