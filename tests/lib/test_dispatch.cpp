// The command table: name matching, argument decoding and the rejection texts.
#include <gtest/gtest.h>

#include "support/program_options.hpp"
#include "lib/command_table.hpp"

using halvora::Json;
using halvora::test_support::program_options;
using halvora::test_support::TestHost;

// The list must match the table exactly, so a command that is added, removed or moved between sync
// and async has to be changed here too. The kind matters because an async body is spawned on a
// worker.
TEST(CommandTable, EveryNameHasItsKindAndABody) {
  using halvora::shell::CommandKind;
  constexpr auto sync = CommandKind::sync;
  constexpr auto async = CommandKind::async;
  const std::pair<const char*, CommandKind> expected[] = {
      {"exit_app", sync},
      {"move_window", sync},
      {"open_overlay", sync},
      {"preload_overlay", sync},
      {"page_takes_keys", sync},
      {"open_dashboard", sync},
      {"toggle_dashboard", sync},
      {"set_window_height", sync},
      {"set_always_on_top", sync},
      {"set_window_input", sync},
      {"set_app_icon_visibility", sync},
      {"get_app_version", sync},
      {"update_shortcuts", sync},
      {"validate_shortcut_key", sync},
      {"get_registered_shortcuts", sync},
      {"check_shortcuts_registered", sync},
      {"secure_storage_get", async},
      {"secure_storage_save", async},
      {"secure_storage_remove", async},
      {"fetch_models", async},
      {"fetch_prompts", async},
      {"create_system_prompt", async},
      {"get_activity", async},
      {"transcribe_audio", async},
      {"chat_stream_response", sync},
      {"cancel_chat_stream", sync},
      {"close_overlay_window", sync},
      {"get_input_devices", sync},
      {"get_output_devices", sync},
      {"get_audio_sample_rate", sync},
      {"check_system_audio_access", sync},
      {"request_system_audio_access", async},
      {"start_system_audio_capture", async},
      {"stop_system_audio_capture", async},
      {"manual_stop_continuous", async},
      {"get_capture_status", async},
      {"get_vad_config", async},
      {"update_vad_config", async},
      {"start_screen_capture", async},
      {"capture_selected_area", async},
      {"capture_to_base64", async},
      {"capture_to_held", async},
      {"release_held_image", sync},
  };
  const auto table = halvora::lib::command_table();
  // Equal counts, together with finding each listed name below, leave no room for an unlisted
  // command, since the list repeats no name.
  EXPECT_EQ(table.commands().size(), std::size(expected));
  for (const auto& [name, kind] : expected) {
    const auto* command = table.find(name);
    // Stops the test here on a missing name, because the next two lines dereference the pointer.
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->kind, kind) << name;
    // A name can be registered with a kind and still have an empty body, which find() alone would
    // not show.
    EXPECT_TRUE(command->body) << name;
  }
}

struct RejectionCase {
  const char* command;
  Json args;
  const char* error;
};

// Pages receive these texts word for word, so the comparison is exact. Names match by case and by
// every character: "Exit_app" and "exit_app " with a trailing space are both not found.
TEST(Dispatch, RejectsWithTheExactTexts) {
  TestHost f{program_options()};
  // Arguments are decoded in order and the first failure is the one reported: with no arguments at
  // all, move_window names direction, not step. A number can fail in two ways. 2147483648 is one
  // above the largest i32 and -1 is below the u32 range, so both are an invalid value, while 600.5
  // is an invalid type.
  const RejectionCase cases[] = {
      {"capture_screenshot", Json::object(), "Command capture_screenshot not found"},
      {"Exit_app", Json::object(), "Command Exit_app not found"},
      {"exit_app ", Json::object(), "Command exit_app  not found"},
      {"move_window",
       {{"direction", "up"}},
       "invalid args `step` for command `move_window`: command move_window missing required key step"},
      {"move_window", Json::object(),
       "invalid args `direction` for command `move_window`: command move_window missing required key direction"},
      {"move_window",
       {{"direction", "up"}, {"step", 2147483648LL}},
       "invalid args `step` for command `move_window`: invalid value: integer `2147483648`, expected i32"},
      {"move_window",
       {{"direction", nullptr}, {"step", 1}},
       "invalid args `direction` for command `move_window`: invalid type: null, expected a string"},
      {"set_window_height",
       {{"height", 600.5}},
       "invalid args `height` for command `set_window_height`: invalid type: floating point `600.5`, expected u32"},
      {"set_window_height",
       {{"height", -1}},
       "invalid args `height` for command `set_window_height`: invalid value: integer `-1`, expected u32"},
      {"set_always_on_top",
       {{"enabled", "true"}},
       "invalid args `enabled` for command `set_always_on_top`: invalid type: string \"true\", expected a boolean"},
      {"secure_storage_save",
       {{"key", "k"}, {"value", "v"}},
       "invalid args `items` for command `secure_storage_save`: command secure_storage_save missing required key "
       "items"},
      {"capture_selected_area",
       {{"coords", {1, 2, 3}}, {"monitorIndex", 0}},
       "invalid args `coords` for command `capture_selected_area`: invalid length 3, expected struct SelectionCoords "
       "with 4 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto r = f.call("dashboard", c.command, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
  // The window did not move on a refused call.
  EXPECT_EQ(f.window("main")->position, (halvora::shell::PhysicalPosition{0, 0}));
}

// The call is built by hand and given straight to the table, since its payload is raw bytes
// instead of a JSON object.
TEST(Dispatch, BytesPayloadFailsEveryReadArgument) {
  TestHost f{program_options()};
  // The responder shares ownership of this slot, so it stays valid for as long as the callback
  // exists. An empty optional means that no answer has come yet.
  auto done = std::make_shared<std::optional<halvora::shell::Answer>>();
  halvora::shell::Invoke inv;
  inv.name = "move_window";
  inv.window_label = "dashboard";
  inv.payload.body = std::vector<unsigned char>{1, 2, 3};
  inv.responder = halvora::shell::Responder([done](halvora::shell::Answer a) { *done = std::move(a); });
  auto back = halvora::lib::command_table().dispatch(std::move(inv), f.app);
  // An empty result means the table took the call. A decoding failure still counts as taken and
  // reaches the caller through the responder, not through the return value.
  EXPECT_FALSE(back.has_value());
  ASSERT_TRUE(done->has_value());
  // direction is the first argument that move_window reads, so it is the one named.
  EXPECT_EQ((*done)->error,
            "invalid args `direction` for command `move_window`: command move_window expected a value for key "
            "direction but the IPC call used a bytes payload");
}

// For a name it does not know, the table returns the whole Invoke, so the caller can still answer
// it or try elsewhere. Answering here as well would give one call two answers.
TEST(Dispatch, UnknownNamesAreHandedBackUnanswered) {
  TestHost f{program_options()};
  bool answered = false;
  halvora::shell::Invoke inv;
  inv.name = "nope";
  inv.responder = halvora::shell::Responder([&](halvora::shell::Answer) { answered = true; });
  auto back = halvora::lib::command_table().dispatch(std::move(inv), f.app);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->name, "nope");
  EXPECT_FALSE(answered);
}

// The window acted on is the one that made the call. The "window" key sent by the page is ignored,
// so main is resized although the arguments say dashboard.
TEST(Dispatch, SuppliedArgumentsIgnorePageKeysAndAppVersionAnswers) {
  TestHost f{program_options()};
  auto r = f.call("main", "set_window_height", {{"height", 600}, {"window", "dashboard"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(f.window("main")->logical_size.height, 600);
  EXPECT_EQ(f.window("main")->logical_size.width, 600);
  EXPECT_EQ(f.window("dashboard"), nullptr);  // not created in this fixture's setup
  auto v = f.call("main", "get_app_version");
  ASSERT_TRUE(v.ok);
  // Written as a literal, so it has to change together with the configured version.
  EXPECT_EQ(v.value, "0.1.9");
}

TEST(Dispatch, AsyncCommandsAnswerFromTheRuntime) {
  TestHost f{program_options()};
  // An async name is spawned on a worker; its answer still reaches the page.
  auto r = f.call("main", "get_capture_status");
  ASSERT_TRUE(r.ok) << r.error;
  // Nothing has started a capture in this host, so the status is false.
  EXPECT_EQ(r.value, false);
}

TEST(Dispatch, ExitAppAnswersNullAndAsksTheLoopForCodeZero) {
  TestHost f{program_options()};
  auto r = f.call("main", "exit_app");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, nullptr);
  // The optional tells a request to exit with code 0 from no request at all. No page work is set,
  // so the code is there without a further drain().
  ASSERT_TRUE(f.platform->exit_code.has_value());
  EXPECT_EQ(*f.platform->exit_code, 0);
}
