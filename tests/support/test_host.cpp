/*
 * Builds an application on a fake platform and drives it from the test thread. The constructor
 * turns HostOptions into a context and a builder, hands the fake platform over to the build, then
 * creates the windows through the finished application. Page calls, event queries and waits all
 * meet in the platform: calls are posted to it, its queue is drained, and results come back
 * through a responder or the recorded list of deliveries. The destructor drains, runs the test's
 * hook, shuts the runtime down and drains again, in that order.
 */
#include "support/test_host.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace halvora::test_support {

// A file that cannot be opened gives an empty string, not an error, so callers notice it only when
// they use the text.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

shell::Grants grants(std::string_view json) {
  auto parsed = shell::Grants::parse(Json::parse(json));
  if (!parsed) throw std::runtime_error(parsed.message());
  return std::move(*parsed);
}

shell::Grants real_grants() { return grants(read_file(HALVORA_SOURCE_DIR "/config/capabilities.json")); }

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a literal pointer.
  char tmpl[] = "/tmp/halvora-test.XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("cannot make a temporary folder");
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken write or search permission off the folder, which would stop its entries
  // being removed. The error code overloads keep the destructor from throwing.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

shell::WindowOptions hidden_window(std::string label) {
  shell::WindowOptions o;
  o.label = std::move(label);
  o.visible = false;
  o.focus = false;
  return o;
}

HostOptions::HostOptions() {
  config.product_name = "Halvora";
  config.version = "0.1.9";
  config.identifier = "com.corvane.Halvora";
}

HostOptions plugin_options(std::vector<std::unique_ptr<shell::Plugin>> plugins, Json plugin_settings) {
  HostOptions o;
  o.config.plugins = std::move(plugin_settings);
  o.grants = real_grants();
  o.plugins = std::move(plugins);
  // With this off, the host neither sets XDG_DATA_HOME nor removes any folder at the end.
  o.private_data_home = false;  // these tests choose their folders themselves
  for (const char* label : {"main", "dashboard", "capture-overlay-0"}) o.windows.push_back(hidden_window(label));
  return o;
}

TestHost::TestHost(HostOptions options)
    : commands_(options.commands ? options.commands : std::make_shared<shell::CommandSet>()),
      listen_(std::move(options.listen)),
      before_shutdown_(std::move(options.before_shutdown)) {
  // Runs before the build so that state and plugins set up there already see the new folder. The
  // variable belongs to the whole process, so the host made last decides it.
  if (options.private_data_home) {
    char tmpl[] = "/tmp/halvora-host.XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("cannot make a temporary folder");
    data_home_ = tmpl;
    ::setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
  }
  shell::AppContext ctx;
  ctx.config = std::move(options.config);
  ctx.grants = std::move(options.grants);
  ctx.assets = std::move(options.assets);

  auto fake = std::make_unique<shell::fake::FakePlatform>();
  fake->monitor_list = std::move(options.monitors);
  // Taken before ownership moves into the build; the pointer does not own the platform.
  platform = fake.get();
  shell::Builder builder;
  for (auto& p : options.plugins) builder.plugin(std::move(p));
  for (auto& add : options.state) add(builder);
  // Without command bodies no handlers are installed, though commands_ still holds an empty set so
  // that commands() has something to refer to.
  if (options.commands) {
    builder.invoke_handler(
        [bodies = commands_](shell::Invoke invoke, shell::App& a) { return bodies->dispatch(std::move(invoke), a); });
    builder.page_gone_handler([bodies = commands_](const std::string& label) { bodies->page_gone(label); });
  }
  auto built = builder.build(std::move(ctx), std::move(fake), options.build);
  if (!built) throw std::runtime_error(built.message());
  app = *built;
  // Needs app and listen_ in place, since adding a window also sends listen calls through its
  // page.
  for (const auto& w : options.windows) (void)add_window(w);
}

TestHost::~TestHost() {
  platform->drain();
  if (before_shutdown_) before_shutdown_(app);
  app.runtime().shutdown();
  platform->drain();  // tasks queued by the last workers hold the application
  // Empty when the test chose its own folders, which are then left alone.
  if (!data_home_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(data_home_, ec);
  }
}

shell::Answer TestHost::call(const std::string& label, const std::string& command, Json args, bool trusted,
                             std::chrono::milliseconds wait) {
  return call_message(label, Json{{"cmd", command}, {"args", std::move(args)}}, trusted, wait);
}

shell::Answer TestHost::call_message(const std::string& label, Json message, bool trusted,
                                     std::chrono::milliseconds wait) {
  struct Slot {
    std::mutex mutex;
    std::optional<shell::Answer> answer;
  };
  // Shared with the responder, so an answer that arrives after the wait ran out still writes to
  // live memory.
  auto slot = std::make_shared<Slot>();
  platform->page_call(label, std::move(message), shell::Responder([slot](shell::Answer a) {
                        std::lock_guard lock(slot->mutex);
                        slot->answer = std::move(a);
                      }),
                      trusted);
  auto answered = [&] {
    std::lock_guard lock(slot->mutex);
    return slot->answer.has_value();
  };
  // The predicate takes the mutex itself, so it must not be held here.
  if (!platform->drain_until(answered, wait)) return shell::Answer{false, nullptr, "no answer within the test's wait"};
  platform->drain();  // what the command queued before answering, such as its events
  std::lock_guard lock(slot->mutex);
  return std::move(*slot->answer);
}

std::shared_ptr<shell::fake::FakeWindow> TestHost::add_window(const shell::WindowOptions& options) {
  auto created = app.create_window(options);
  if (!created) throw std::runtime_error("cannot create window " + options.label + ": " + created.message());
  for (const auto& event : listen_) listen(options.label, event);
  return window(options.label);
}

void TestHost::listen(const std::string& label, const std::string& event) {
  auto r = call(label, "plugin:event|listen", Json{{"event", event}, {"handler", 1}});
  if (!r.ok) throw std::runtime_error("cannot listen to " + event + " in " + label + ": " + r.error);
}

std::vector<Json> TestHost::delivered(const std::string& label, const std::string& event) {
  platform->drain();
  std::vector<Json> out;
  for (const auto& d : platform->delivered)
    if (d.window == label && d.name == event) out.push_back(d.payload);
  return out;
}

// Does not drain, unlike delivered(), which lets wait_for_event use it as a predicate while the
// loop is being served.
std::vector<shell::fake::DeliveredEvent> TestHost::events(const std::string& event) const {
  std::vector<shell::fake::DeliveredEvent> out;
  for (const auto& d : platform->delivered)
    if (d.name == event) out.push_back(d);
  return out;
}

// Counts all recorded deliveries, not new ones: with one already recorded, a count of 2 needs just
// one more. Call clear_events() first to wait for fresh ones.
bool TestHost::wait_for_event(const std::string& event, std::size_t count, std::chrono::milliseconds wait) {
  return platform->drain_until([&] { return events(event).size() >= count; }, wait);
}

}  // namespace halvora::test_support
