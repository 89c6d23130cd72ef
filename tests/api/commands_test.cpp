// The registered command bodies in an application on the fake platform, against the
// loopback fake: argument decoding, the settings file and the answers.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "api/api_commands.hpp"
#include "api/transcribe.hpp"
#include "fake_service.hpp"
#include "shell/app.hpp"
#include "shell/base64.hpp"
#include "shell/platform/fake/fake_platform.hpp"

namespace halvora::api {
namespace {

// Runs the registered command bodies directly, without a window or a bridge. The application, the
// fake service and the data directory are shared by the whole suite, so a test that leaves a file
// or a held image behind would affect the next one.
class CommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fake = new testing::FakeService();
    // The process id keeps test processes that run at the same time out of each other's
    // directories.
    data_home = std::filesystem::temp_directory_path() / ("api-cmd-" + std::to_string(getpid()));
    std::filesystem::create_directories(data_home);
    // Set before the application is built, so that its settings file is looked for in the
    // temporary directory.
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    shell::AppContext context;
    context.config.identifier = "com.corvane.Halvora";
    context.config.version = "0.1.9";
    auto built = shell::Builder().build(std::move(context), std::make_unique<shell::fake::FakePlatform>());
    ASSERT_TRUE(built) << built.message();
    app = new shell::App(*built);
    register_api_commands(commands);
  }
  static void TearDownTestSuite() {
    delete app;
    delete fake;
    std::filesystem::remove_all(data_home);
  }
  // Forgets the requests and scripts of the previous test, then points the program at the address
  // the fake reported when it started.
  void SetUp() override {
    fake->reset();
    setenv("APP_ENDPOINT", fake->base().c_str(), 1);
    setenv("API_ACCESS_KEY", "k", 1);
  }

  // Makes a command synchronous: the responder fulfils a promise and the caller blocks on its
  // future. A command has to answer exactly once, since without an answer get() waits forever and
  // a second set_value throws.
  shell::Answer call(const std::string& name, Json args) {
    std::promise<shell::Answer> answered;
    auto future = answered.get_future();
    shell::Invoke invoke;
    invoke.name = name;
    invoke.payload.body = std::move(args);
    invoke.responder = shell::Responder([&answered](shell::Answer a) { answered.set_value(std::move(a)); });
    const shell::Command* command = commands.find(name);
    EXPECT_NE(command, nullptr) << name;
    command->body(invoke, *app);
    return future.get();
  }

  static testing::FakeService* fake;
  static std::filesystem::path data_home;
  static shell::App* app;
  static shell::CommandSet commands;
};
testing::FakeService* CommandsTest::fake = nullptr;
std::filesystem::path CommandsTest::data_home;
shell::App* CommandsTest::app = nullptr;
shell::CommandSet CommandsTest::commands;

TEST_F(CommandsTest, ArgumentsRefusedByTheBridgeTexts) {
  auto a = call("create_system_prompt", Json{{"userPrompt", 5}});
  ASSERT_FALSE(a.ok);
  // rfind with position 0 can match only at the start, so this compares the prefix and leaves the
  // decoder's own wording after the colon open.
  EXPECT_EQ(a.error.rfind("invalid args `userPrompt` for command `create_system_prompt`: ", 0), 0u) << a.error;
  a = call("chat_stream_response", Json::object());
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.error,
            "invalid args `userMessage` for command `chat_stream_response`: command chat_stream_response missing "
            "required key userMessage");
  a = call("chat_stream_response", Json{{"userMessage", "q"}, {"history", 3}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.error.rfind("invalid args `history` for command `chat_stream_response`: ", 0), 0u) << a.error;
  // The key is `audio` where the command reads `audioBase64`, so the required argument counts as
  // missing.
  a = call("transcribe_audio", Json{{"audio", "x"}});
  ASSERT_FALSE(a.ok);
  // None of the four refused calls reached the service: arguments are decoded before any request
  // goes out.
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(CommandsTest, ChatAnswerAndSelectedModelFromTheSettingsFile) {
  const auto dir = data_home / "com.corvane.Halvora";
  std::filesystem::create_directories(dir);
  const Json model = {{"provider", "fakeco"}, {"name", "F"},        {"id", "1"},          {"model", "chosen"},
                      {"description", ""},    {"modality", "text"}, {"isAvailable", true}};
  // The model is stored as JSON text inside a JSON string, hence the two dumps: the inner one
  // makes the text, the outer one escapes it.
  std::ofstream(dir / "secure_storage.json") << Json{{"selected_Halvora_model", model.dump()}}.dump();
  // An `imageBase64` of true is neither text nor a list, yet the question is still answered.
  auto a = call("chat_stream_response", Json{{"userMessage", "q"}, {"imageBase64", true}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, "Hello world");
  auto config = fake->requests_to("/api/response");
  ASSERT_EQ(config.size(), 1u);
  auto headers = testing::own_headers(config[0]);
  // Guards the fixed positions 3 and 4 read below. They count only the headers own_headers keeps,
  // so a header added before them shifts both.
  ASSERT_GE(headers.size(), 5u);
  EXPECT_EQ(headers[3], (std::pair<std::string, std::string>{"provider", "fakeco"}));
  EXPECT_EQ(headers[4], (std::pair<std::string, std::string>{"model", "chosen"}));
  // A transcription asks for the same model.
  ASSERT_TRUE(call("transcribe_audio", Json{{"audioBase64", "UklG"}}).ok);
  config = fake->requests_to("/api/response");
  ASSERT_EQ(config.size(), 2u);
  EXPECT_EQ(testing::own_headers(config[1]), headers);
  // Removed so that the calls below, and later tests in the same data directory, run without a
  // chosen model.
  std::filesystem::remove(dir / "secure_storage.json");

  auto models = call("fetch_models", Json::object());
  ASSERT_TRUE(models.ok) << models.error;
  EXPECT_EQ(models.value[0]["model"], "fake-model-1");
  auto stt = call("transcribe_audio", Json{{"audioBase64", "UklG"}});
  ASSERT_TRUE(stt.ok) << stt.error;
  EXPECT_EQ(stt.value, (Json{{"success", true}, {"transcription", "from primary"}, {"error", nullptr}}));
}


// Once the speech service answers again, a new transcription is answered while the calls that
// stalled on it are still in flight, however many there are: it never waits behind them.
TEST_F(CommandsTest, ATranscriptionAfterTheServiceRecoversIsAnsweredBesideStalledOnes) {
  // Filled by the responders and read by the test, both under `mutex`. It is held by shared
  // pointer because a failed assertion can end the test while calls are still in flight, and their
  // responders then still need it.
  struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<shell::Answer> stalled;
    std::optional<shell::Answer> recovered;
  };
  auto answers = std::make_shared<Answers>();
  // Starts a transcription and returns without waiting for its answer, unlike call(). The flag
  // decides where the answer is filed.
  auto start = [&](bool recovered) {
    shell::Invoke invoke;
    invoke.name = "transcribe_audio";
    invoke.payload.body = Json{{"audioBase64", "UklG"}};
    invoke.responder = shell::Responder([answers, recovered](shell::Answer a) {
      std::lock_guard lock(answers->mutex);
      if (recovered)
        answers->recovered = std::move(a);
      else
        answers->stalled.push_back(std::move(a));
      answers->changed.notify_all();
    });
    commands.find("transcribe_audio")->body(invoke, *app);
  };
  // The condition is evaluated with the mutex held, so it can read the answers directly. The 60
  // second bound turns a call that never answers into a failed test.
  auto wait_until = [&](auto condition) {
    std::unique_lock lock(answers->mutex);
    return answers->changed.wait_for(lock, std::chrono::seconds(60), [&] { return condition(*answers); });
  };
  // Two rounds, because a limit on concurrent calls that six stay under may still be exceeded by
  // twenty.
  for (std::size_t stalled : {6u, 20u}) {
    fake->reset();
    // Needs no lock: the previous round went on only after all its stalled calls had answered.
    answers->stalled.clear();
    answers->recovered.reset();
    const Json stall = {{"fault", "stall"}};
    fake->script("/stt/primary", stall);
    // The fallback stalls too, so a call that gives up on the primary can't be answered there.
    fake->script("/stt/fallback", stall);
    for (std::size_t i = 0; i < stalled; ++i) start(false);
    // Every stalled call holds its request open at the speech service.
    bool all_stalled = false;
    // Polls for at most 400 times 50 ms, about 20 seconds, because the requests arrive at a
    // separate process that can't signal this one.
    for (int i = 0; i < 400 && !all_stalled; ++i) {
      all_stalled = fake->requests_to("/stt/primary").size() == stalled;
      if (!all_stalled) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(all_stalled) << stalled << " stalled calls, " << fake->requests_to("/stt/primary").size()
                             << " reached the service";

    // Applies to requests that arrive from now on; those already held stay open until release().
    fake->script("/stt/primary", {{"status", 200}, {"body", R"({"text":"recovered"})"}});
    start(true);
    ASSERT_TRUE(wait_until([](const Answers& a) { return a.recovered.has_value(); })) << stalled;
    {
      std::lock_guard lock(answers->mutex);
      ASSERT_TRUE(answers->recovered->ok) << answers->recovered->error;
      EXPECT_EQ(answers->recovered->value["transcription"], "recovered") << stalled;
      // Shows that the new call really overtook the others: had the service let them go first, the
      // round would prove nothing.
      EXPECT_EQ(answers->stalled.size(), 0u) << stalled << ": answered before the recovered call";
    }
    // The stalled calls end as failures once the service drops them.
    fake->release();
    ASSERT_TRUE(wait_until([&](const Answers& a) { return a.stalled.size() == stalled; })) << stalled;
    {
      std::lock_guard lock(answers->mutex);
      for (const auto& a : answers->stalled) EXPECT_EQ(a.error, transcription_failed_text);
    }
    // Their error reports are in before the next round resets the service.
    for (int i = 0; i < 400 && fake->requests_to("/api/error").size() < stalled; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // One report for each stalled call, and none for the recovered one.
    EXPECT_EQ(fake->requests_to("/api/error").size(), stalled);
  }
}

// A held screenshot named in imageBase64 reaches the service as the same bytes its base64
// text would have sent; once let go, the question is refused before anything is sent.
TEST_F(CommandsTest, HeldScreenshotGoesOutAsItsBase64) {
  const std::string png("\x89PNG\r\n\x1a\n\x00\x01\xfe\xff pixels", 22);
  const std::string id = app->held_images().put(png);
  // Sends the screenshot as text to get the reference request. The `AAAA` entry before it is the
  // same in the next call, so a held image is also tried beside an inline one.
  auto inline_answer = call("chat_stream_response", Json{{"userMessage", "q"}, {"imageBase64", Json::array({"AAAA", shell::base64_encode(png)})}});
  ASSERT_TRUE(inline_answer.ok) << inline_answer.error;
  auto held_answer = call("chat_stream_response", Json{{"userMessage", "q"}, {"imageBase64", Json::array({"AAAA", "held-image:" + id})}});
  ASSERT_TRUE(held_answer.ok) << held_answer.error;
  // A held image may also be named by a plain string instead of a list.
  auto single = call("chat_stream_response", Json{{"userMessage", "q"}, {"imageBase64", "held-image:" + id}});
  ASSERT_TRUE(single.ok) << single.error;
  auto sent = fake->requests_to("/v1/chat/completions");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(testing::body_of(sent[1]), testing::body_of(sent[0]));
  // The closing quote is part of the search, so the image's text has to end right after the
  // expected base64.
  EXPECT_NE(testing::body_of(sent[2]).find("data:image/jpeg;base64," + shell::base64_encode(png) + "\""), std::string::npos);

  app->held_images().release(id);
  auto gone = call("chat_stream_response", Json{{"userMessage", "q"}, {"imageBase64", Json::array({"held-image:" + id})}});
  ASSERT_FALSE(gone.ok);
  EXPECT_EQ(gone.error, "Screenshot not found: " + id);
  // Still the three requests from before: the released image was refused without a fourth.
  EXPECT_EQ(fake->requests_to("/v1/chat/completions").size(), 3u);
}

}  // namespace
}  // namespace halvora::api
