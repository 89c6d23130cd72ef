/*
 * Builds an application over a fake platform with its own temporary data folder, then lets tests
 * talk to it as a page would. A call is wrapped as a page message, handed to the platform, and the
 * main loop is drained until the responder fires.
 */
#include "app_fixture.hpp"

#include <atomic>
#include <memory>

#include "lib/embedded_config.hpp"
#include "lib/run.hpp"

namespace halvora::testing {

shell::Monitor AppFixture::default_monitor() {
  shell::Monitor m;
  m.name = "one";
  m.size = {1920, 1080};
  m.primary = true;
  return m;
}

AppFixture::AppFixture(std::vector<shell::Monitor> monitors, bool create_declared_windows) {
  static std::atomic<int> counter{0};
  // The process id separates test processes running at once, and the counter separates fixtures
  // within one.
  data_home = std::filesystem::temp_directory_path() /
              ("halvora-lib-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(data_home);
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);

  shell::AppContext ctx;
  ctx.config = *shell::parse_host_config(Json::parse(lib::embedded_host_config()));
  ctx.grants = *shell::Grants::parse(Json::parse(lib::embedded_capabilities()));
  ctx.assets = [](const std::string&) {
    return std::optional<shell::Asset>(shell::Asset{"text/html", "<html></html>"});
  };

  auto fake = std::make_unique<shell::fake::FakePlatform>();
  fake->monitor_list = std::move(monitors);
  // Taken before the move below gives the platform away; this pointer does not own it.
  platform = fake.get();
  // Shared ownership keeps the table alive in the handler after this constructor returns.
  auto bodies = std::make_shared<shell::CommandSet>(lib::command_table());
  shell::Builder builder;
  lib::manage_state(builder);
  builder.invoke_handler(
      [bodies](shell::Invoke invoke, shell::App& a) { return bodies->dispatch(std::move(invoke), a); });
  auto built = builder.build(std::move(ctx), std::move(fake));
  app = *built;
  if (create_declared_windows)
    for (const auto& w : app.config().windows) (void)app.create_window(w);
}

AppFixture::~AppFixture() {
  // The runtime stops before its data folder is deleted.
  app.runtime().shutdown();
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::filesystem::remove_all(data_home, ec);
}

CallResult AppFixture::call(const std::string& label, const std::string& command, Json args, bool trusted) {
  return call_message(label, Json{{"cmd", command}, {"args", std::move(args)}}, trusted);
}

CallResult AppFixture::call_message(const std::string& label, Json message, bool trusted) {
  // The responder shares both objects, so a late answer still writes to live memory.
  auto result = std::make_shared<std::optional<CallResult>>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  platform->page_call(label, std::move(message), shell::Responder([result, done](shell::Answer a) {
                        *result = CallResult{a.ok, a.value, a.error};
                        // Set after the result, so whoever sees true can read a complete answer.
                        done->store(true);
                      }),
                      trusted);
  platform->drain_until([&] { return done->load(); });
  return result->value_or(CallResult{false, nullptr, "no answer"});
}

}  // namespace halvora::testing
