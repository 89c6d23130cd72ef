// The command table: name matching, argument decoding and the rejection texts.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "lib/command_table.hpp"

using halvora::Json;
using halvora::testing::AppFixture;

TEST(CommandTable, HoldsThirtyEightCommandsTwentyOfThemSync) {
  const auto& table = halvora::lib::command_table();
  EXPECT_EQ(table.size(), 38u);
  auto sync = std::count_if(table.begin(), table.end(),
                            [](const auto& c) { return c.kind == halvora::lib::CommandKind::sync; });
  EXPECT_EQ(sync, 20);
}

struct RejectionCase {
  const char* command;
  Json args;
  const char* error;
};

TEST(Dispatch, RejectsWithTheExactTexts) {
  AppFixture f;
  const RejectionCase cases[] = {
      {"capture_screenshot", Json::object(), "Command capture_screenshot not found"},
      {"Exit_app", Json::object(), "Command Exit_app not found"},
      {"exit_app ", Json::object(), "Command exit_app  not found"},
      {"move_window", {{"direction", "up"}},
       "invalid args `step` for command `move_window`: command move_window missing required key step"},
      {"move_window", Json::object(),
       "invalid args `direction` for command `move_window`: command move_window missing required key direction"},
      {"move_window", {{"direction", "up"}, {"step", 2147483648LL}},
       "invalid args `step` for command `move_window`: invalid value: integer `2147483648`, expected i32"},
      {"move_window", {{"direction", nullptr}, {"step", 1}},
       "invalid args `direction` for command `move_window`: invalid type: null, expected a string"},
      {"set_window_height", {{"height", 600.5}},
       "invalid args `height` for command `set_window_height`: invalid type: floating point `600.5`, expected u32"},
      {"set_window_height", {{"height", -1}},
       "invalid args `height` for command `set_window_height`: invalid value: integer `-1`, expected u32"},
      {"set_always_on_top", {{"enabled", "true"}},
       "invalid args `enabled` for command `set_always_on_top`: invalid type: string \"true\", expected a boolean"},
      {"secure_storage_save", {{"key", "k"}, {"value", "v"}},
       "invalid args `items` for command `secure_storage_save`: command secure_storage_save missing required key items"},
      {"capture_selected_area", {{"coords", {1, 2, 3}}, {"monitorIndex", 0}},
       "invalid args `coords` for command `capture_selected_area`: invalid length 3, expected struct SelectionCoords "
       "with 4 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto r = f.call("dashboard", c.command, c.args);
    EXPECT_FALSE(r.ok);
    // Commands whose bodies arrive with their own modules may still answer "not available".
    if (r.error.find("is not available") == std::string::npos) EXPECT_EQ(r.error, c.error);
  }
  // The window did not move on a refused call.
  EXPECT_EQ(f.window("main")->position, (halvora::shell::PhysicalPosition{0, 0}));
}

TEST(Dispatch, BytesPayloadFailsEveryReadArgument) {
  AppFixture f;
  auto done = std::make_shared<std::optional<halvora::shell::Answer>>();
  halvora::shell::Invoke inv;
  inv.name = "move_window";
  inv.window_label = "dashboard";
  inv.payload.body = std::vector<unsigned char>{1, 2, 3};
  inv.responder = halvora::shell::Responder([done](halvora::shell::Answer a) { *done = std::move(a); });
  auto bodies = halvora::lib::all_command_bodies();
  auto back = halvora::lib::dispatch_command(std::move(inv), f.app, bodies);
  EXPECT_FALSE(back.has_value());
  ASSERT_TRUE(done->has_value());
  EXPECT_EQ((*done)->error,
            "invalid args `direction` for command `move_window`: command move_window expected a value for key "
            "direction but the IPC call used a bytes payload");
}

TEST(Dispatch, UnknownNamesAreHandedBackUnanswered) {
  AppFixture f;
  bool answered = false;
  halvora::shell::Invoke inv;
  inv.name = "nope";
  inv.responder = halvora::shell::Responder([&](halvora::shell::Answer) { answered = true; });
  auto bodies = halvora::lib::all_command_bodies();
  auto back = halvora::lib::dispatch_command(std::move(inv), f.app, bodies);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->name, "nope");
  EXPECT_FALSE(answered);
}

TEST(Dispatch, SuppliedArgumentsIgnorePageKeysAndAppVersionAnswers) {
  AppFixture f;
  auto r = f.call("main", "set_window_height", {{"height", 600}, {"window", "dashboard"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(f.window("main")->logical_size.height, 600);
  EXPECT_EQ(f.window("main")->logical_size.width, 600);
  EXPECT_EQ(f.window("dashboard"), nullptr);  // not created in this fixture's setup
  auto v = f.call("main", "get_app_version");
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.value, "0.1.9");
}

TEST(Dispatch, AsyncCommandsAnswerFromTheRuntime) {
  AppFixture f;
  // An async name is spawned on a worker; its answer still reaches the page.
  auto r = f.call("main", "get_capture_status");
  if (!r.ok && r.error.find("is not available") != std::string::npos) GTEST_SKIP() << "audio commands not built";
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, false);
}

TEST(Dispatch, ExitAppAnswersNullAndAsksTheLoopForCodeZero) {
  AppFixture f;
  auto r = f.call("main", "exit_app");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, nullptr);
  ASSERT_TRUE(f.platform->exit_code.has_value());
  EXPECT_EQ(*f.platform->exit_code, 0);
}
