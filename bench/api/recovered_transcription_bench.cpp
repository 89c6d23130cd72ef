// How long a transcription takes once the speech service answers again, with calls that
// stalled on it still in flight (0: a quiet service). The commands run in an application on
// the fake platform against the loopback fake of the service, as the page calls them.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "api/api_commands.hpp"
#include "fake_service.hpp"
#include "shell/app.hpp"
#include "shell/platform/fake/fake_platform.hpp"

namespace {

using halvora::Json;
namespace shell = halvora::shell;

struct Rig {
  Rig() {
    data_home = std::filesystem::temp_directory_path() / ("api-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(data_home);
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    setenv("APP_ENDPOINT", fake.base().c_str(), 1);
    setenv("API_ACCESS_KEY", "k", 1);
    shell::AppContext context;
    context.config.identifier = "com.corvane.Halvora";
    context.config.version = "0.1.9";
    auto built = shell::Builder().build(std::move(context), std::make_unique<shell::fake::FakePlatform>());
    if (!built) std::abort();
    app = std::make_unique<shell::App>(*built);
    halvora::api::register_api_commands(commands);
  }
  ~Rig() {
    app.reset();
    std::filesystem::remove_all(data_home);
  }

  // Starts a transcription; `done` is called with nothing once it is answered.
  void start(std::function<void()> done) {
    shell::Invoke invoke;
    invoke.name = "transcribe_audio";
    invoke.payload.body = Json{{"audioBase64", "UklG"}};
    invoke.responder = shell::Responder([done = std::move(done)](shell::Answer) { done(); });
    commands.find("transcribe_audio")->body(invoke, *app);
  }

  halvora::api::testing::FakeService fake;
  std::filesystem::path data_home;
  std::unique_ptr<shell::App> app;
  shell::CommandSet commands;
};

struct Count {
  std::mutex mutex;
  std::condition_variable changed;
  long answered = 0;
  void add() {
    std::lock_guard lock(mutex);
    ++answered;
    changed.notify_all();
  }
  void wait_for(long n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(120), [&] { return answered >= n; });
  }
};

// Made in main and ended there: the application's threads stop before the program's statics go.
Rig* the_rig = nullptr;

void BM_TranscriptionAfterRecovery(benchmark::State& state) {
  Rig& rig = *the_rig;
  const long stalled = state.range(0);
  for (auto _ : state) {
    rig.fake.reset();
    const Json stall = {{"fault", "stall"}};
    rig.fake.script("/stt/primary", stall);
    rig.fake.script("/stt/fallback", stall);
    auto stalled_count = std::make_shared<Count>();
    for (long i = 0; i < stalled; ++i) rig.start([stalled_count] { stalled_count->add(); });
    // Until every stalled call holds a request at the service (or, where calls queue for a
    // thread, ten seconds have passed).
    for (int i = 0; i < 200 && static_cast<long>(rig.fake.requests_to("/stt/primary").size()) < stalled; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rig.fake.script("/stt/primary", {{"status", 200}, {"body", R"({"text":"recovered"})"}});

    auto recovered = std::make_shared<Count>();
    const auto started = std::chrono::steady_clock::now();
    rig.start([recovered] { recovered->add(); });
    recovered->wait_for(1);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

    rig.fake.release();
    stalled_count->wait_for(stalled);
  }
}
BENCHMARK(BM_TranscriptionAfterRecovery)
    ->Arg(0)
    ->Arg(6)
    ->Arg(20)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  the_rig = new Rig();
  benchmark::RunSpecifiedBenchmarks();
  delete the_rig;
  benchmark::Shutdown();
  return 0;
}
