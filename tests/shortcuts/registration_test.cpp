// update_shortcuts and the small commands, over a fake plugin registry and the real parser.
#include <gtest/gtest.h>

#include "shell/bridge/commands.hpp"
#include "shortcuts/shortcut_logic.hpp"
#include "shortcuts/shortcuts.hpp"
#include "shell/plugins/global_shortcut/fake_registry.hpp"
#include "shortcuts/test_app.hpp"

namespace halvora::shortcuts {
namespace {

using gs::FakeRegistry;
using testing::main_events;
using testing::shortcut_options;
using testing::TestHost;

// Sends binding configurations through the bridge command and checks what reaches the registry,
// what is remembered as registered and what is reported back. The fixture puts the fake registry
// behind the app's shortcut state; update and registered then talk to the app by command, as a
// page would. Most of the update rules are in one table that runs a first configuration, clears
// the records and applies a second. The later tests cover running moves, failed unregistration,
// argument shapes and the smaller commands. The last one leaves the fake registry aside and asks
// the plugin itself.
struct Fixture {
  explicit Fixture(bool with_main = true) : t(shortcut_options(with_main)) {
    t.app.state<RegisteredShortcuts>().hooks.registry = registry;
  }
  // Wraps the bindings in the full argument, so the tests only write the part that varies.
  shell::Answer update(const Json& bindings) {
    return t.call("update_shortcuts", {{"config", {{"bindings", bindings}, {"customActions", Json::array()}}}});
  }
  // Answers the app's own map of action to key text. The registry's held set is separate, and the
  // two can differ after a failed unregistration.
  Json registered() { return t.call("get_registered_shortcuts", Json::object()).value; }
  TestHost t{shortcut_options()};
  std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
};

// One row: a starting configuration, the update under test and everything that should follow from
// it.
struct UpdateCase {
  const char* name;
  const char* before;  // bindings applied first (its output is not checked)
  const char* bindings;
  bool with_main;
  // Keyed by the normal form of the combination, as the registry sees it, and applied only to the
  // second update.
  std::map<std::string, std::string> refuse;  // text -> registration error
  // Registry calls in order, with the combination in normal form: a key written "Ctrl+S" appears
  // here as "register ctrl+s".
  std::vector<std::string> calls;
  // Action to key text as the configuration wrote it, so the same key stays "Ctrl+S" here.
  const char* final_map;
  // Failed registrations are joined by "; ", each as action, key in brackets and reason. A key
  // that does not parse gives a single message instead.
  const char* error;  // nullptr: answered null
  // A list of triples of action, key and reason, one for each failed registration.
  const char* event;  // payload of shortcut-registration-error, nullptr: none sent
  std::vector<std::string> lines;
};

class UpdateTable : public ::testing::TestWithParam<UpdateCase> {};

// The starting configuration has to succeed; the records are then cleared, so the checks cover the
// second update alone.
TEST_P(UpdateTable, CallsMapAnswerEventAndLines) {
  const auto& c = GetParam();
  Fixture f(c.with_main);
  ASSERT_TRUE(f.update(Json::parse(c.before)).ok);
  f.registry->calls.clear();
  // Set after the starting update, which would otherwise be refused as well.
  f.registry->refuse_register = c.refuse;
  f.t.clear_events();

  testing::ShortcutLog log;
  auto answer = f.update(Json::parse(c.bindings));
  // Taken before the checks, which send a further command to read the registered map.
  const auto lines = testing::split_lines(log.text());

  EXPECT_EQ(f.registry->calls, c.calls);
  // Also checked when the update fails: valid combinations stay registered beside refused ones,
  // while a parse error leaves the earlier map as it was.
  EXPECT_EQ(f.registered(), Json::parse(c.final_map));
  if (c.error) {
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, c.error);
  } else {
    EXPECT_TRUE(answer.ok) << answer.error;
    // A successful update answers null, not the map.
    EXPECT_EQ(answer.value, nullptr);
  }
  // The event goes out only for failed registrations with a main window to receive it. A parse
  // error sends none.
  Json expected_events = Json::array();
  if (c.event) expected_events.push_back(Json::array({"shortcut-registration-error", Json::parse(c.event)}));
  EXPECT_EQ(main_events(f.t), expected_events);
  EXPECT_EQ(lines, c.lines);
}

// A macro rather than a constant, because the rows join it to neighbouring string literals, raw
// ones included, at compile time.
#define NOT_GLOBAL "a global shortcut needs Ctrl, Alt or Super (Shift alone is not enough), or a function key F1 to F24"

// Parsing comes first: one bad key fails the update before the registry is called, and the old set
// stays. After that the old combinations are released and then the new ones registered, and one
// refusal does not stop the others. Disabled bindings and empty keys are passed over but still
// counted in the first line. In "Failed to register a shortcut" the "a" is the action's name. In
// the last two rows move_window_up is registered twice, as ctrl+up and alt+k; the map shows only
// alt+k, yet the next update releases both.
const UpdateCase update_cases[] = {
    // A key that would take what the user types in other programs (kept from an older version,
    // or sent by any page) is refused as a failed registration; the others are registered.
    {"keys_without_a_modifier_but_shift_are_refused_and_the_rest_registered",
     "{}",
     R"({"a":{"action":"a","key":"a","enabled":true},"b":{"action":"b","key":"shift+b","enabled":true},
        "c":{"action":"c","key":"f5","enabled":true},"d":{"action":"d","key":"super+d","enabled":true},
        "move_window":{"action":"move_window","key":"shift","enabled":true}})",
     true,
     {},
     {"register f5", "register super+d"},
     R"({"c":"f5","d":"super+d"})",
     "Some shortcuts could not be registered: a (a) - " NOT_GLOBAL "; b (shift+b) - " NOT_GLOBAL
     "; move_window_up (shift+up) - " NOT_GLOBAL "; move_window_down (shift+down) - " NOT_GLOBAL
     "; move_window_left (shift+left) - " NOT_GLOBAL "; move_window_right (shift+right) - " NOT_GLOBAL,
     R"([["a","a",")" NOT_GLOBAL R"("],["b","shift+b",")" NOT_GLOBAL R"("],
         ["move_window_up","shift+up",")" NOT_GLOBAL R"("],["move_window_down","shift+down",")" NOT_GLOBAL R"("],
         ["move_window_left","shift+left",")" NOT_GLOBAL R"("],["move_window_right","shift+right",")" NOT_GLOBAL R"("]])",
     {"Updating shortcuts with 5 bindings", "Failed to register a shortcut: " NOT_GLOBAL,
      "Failed to register b shortcut: " NOT_GLOBAL, "Registered shortcut: c -> f5", "Registered shortcut: d -> super+d",
      "Failed to register move_window_up shortcut: " NOT_GLOBAL, "Failed to register move_window_down shortcut: " NOT_GLOBAL,
      "Failed to register move_window_left shortcut: " NOT_GLOBAL,
      "Failed to register move_window_right shortcut: " NOT_GLOBAL}},
    {"empty_bindings_unregister_everything",
     R"({"screenshot":{"action":"screenshot","key":"ctrl+shift+s","enabled":true}})",
     "{}",
     true,
     {},
     {"unregister ctrl+shift+s"},
     "{}",
     nullptr,
     nullptr,
     {"Updating shortcuts with 0 bindings", "Unregistered shortcut: screenshot -> ctrl+shift+s"}},
    {"disabled_and_empty_keys_pass_over",
     "{}",
     R"({"a":{"action":"a","key":"ctrl+a","enabled":false},"b":{"action":"b","key":"","enabled":true}})",
     true,
     {},
     {},
     "{}",
     nullptr,
     nullptr,
     {"Updating shortcuts with 2 bindings"}},
    {"move_window_expands_trimmed_key",
     "{}",
     R"({"move_window":{"action":"move_window","key":"  ctrl ","enabled":true}})",
     true,
     {},
     {"register ctrl+up", "register ctrl+down", "register ctrl+left", "register ctrl+right"},
     R"({"move_window_down":"ctrl+down","move_window_left":"ctrl+left","move_window_right":"ctrl+right","move_window_up":"ctrl+up"})",
     nullptr,
     nullptr,
     {"Updating shortcuts with 1 bindings", "Registered shortcut: move_window_up -> ctrl+up",
      "Registered shortcut: move_window_down -> ctrl+down", "Registered shortcut: move_window_left -> ctrl+left",
      "Registered shortcut: move_window_right -> ctrl+right"}},
    {"move_window_blank_key_registers_nothing",
     "{}",
     R"({"move_window":{"action":"move_window","key":"   ","enabled":true}})",
     true,
     {},
     {},
     "{}",
     nullptr,
     nullptr,
     {"Updating shortcuts with 1 bindings"}},
    {"member_name_wins_over_action_field",
     "{}",
     R"({"screenshot":{"action":"other","key":"Ctrl+S","enabled":true}})",
     true,
     {},
     {"register ctrl+s"},
     R"({"screenshot":"Ctrl+S"})",
     nullptr,
     nullptr,
     {"Updating shortcuts with 1 bindings", "Registered shortcut: screenshot -> Ctrl+S"}},
    {"old_and_new_text_is_unregistered_then_registered",
     R"({"a":{"action":"a","key":"alt+a","enabled":true}})",
     R"({"a":{"action":"a","key":"alt+a","enabled":true}})",
     true,
     {},
     {"unregister alt+a", "register alt+a"},
     R"({"a":"alt+a"})",
     nullptr,
     nullptr,
     {"Updating shortcuts with 1 bindings", "Unregistered shortcut: a -> alt+a", "Registered shortcut: a -> alt+a"}},
    {"blank_key_of_other_action_fails_whole_update",
     R"({"a":{"action":"a","key":"alt+a","enabled":true}})",
     R"({"x":{"action":"x","key":"  ","enabled":true}})",
     true,
     {},
     {},
     R"({"a":"alt+a"})",
     "Invalid shortcut '  ' for action 'x': empty part in shortcut \"  \"",
     nullptr,
     {"Updating shortcuts with 1 bindings", "Invalid shortcut '  ' for action 'x': empty part in shortcut \"  \""}},
    {"bad_move_prefix_fails_whole_update",
     R"({"a":{"action":"a","key":"alt+a","enabled":true}})",
     R"({"move_window":{"action":"move_window","key":"ctrl+foo","enabled":true}})",
     true,
     {},
     {},
     R"({"a":"alt+a"})",
     "Invalid shortcut 'ctrl+foo+up' for move_window: unknown key \"foo\"",
     nullptr,
     {"Updating shortcuts with 1 bindings", "Invalid shortcut 'ctrl+foo+up' for move_window: unknown key \"foo\""}},
    {"same_key_twice_one_fails",
     "{}",
     R"({"a":{"action":"a","key":"ctrl+d","enabled":true},"b":{"action":"b","key":"CTRL+D","enabled":true}})",
     true,
     {},
     {"register ctrl+d", "register ctrl+d"},
     R"({"a":"ctrl+d"})",
     "Some shortcuts could not be registered: b (CTRL+D) - ctrl+d is already registered",
     R"([["b","CTRL+D","ctrl+d is already registered"]])",
     {"Updating shortcuts with 2 bindings", "Registered shortcut: a -> ctrl+d",
      "Failed to register b shortcut: ctrl+d is already registered"}},
    {"taken_combinations_reported_and_others_kept",
     "{}",
     R"({"a":{"action":"a","key":"ctrl+1","enabled":true},"b":{"action":"b","key":"ctrl+2","enabled":true},"c":{"action":"c","key":"ctrl+3","enabled":true}})",
     true,
     {{"ctrl+1", "taken"}, {"ctrl+3", "gone"}},
     {"register ctrl+1", "register ctrl+2", "register ctrl+3"},
     R"({"b":"ctrl+2"})",
     "Some shortcuts could not be registered: a (ctrl+1) - taken; c (ctrl+3) - gone",
     R"([["a","ctrl+1","taken"],["c","ctrl+3","gone"]])",
     {"Updating shortcuts with 3 bindings", "Failed to register a shortcut: taken", "Registered shortcut: b -> ctrl+2",
      "Failed to register c shortcut: gone"}},
    {"failure_without_main_sends_no_event",
     "{}",
     R"({"a":{"action":"a","key":"ctrl+1","enabled":true}})",
     false,
     {{"ctrl+1", "taken"}},
     {"register ctrl+1"},
     "{}",
     "Some shortcuts could not be registered: a (ctrl+1) - taken",
     nullptr,
     {"Updating shortcuts with 1 bindings", "Failed to register a shortcut: taken"}},
    {"duplicate_action_name_keeps_later_text",
     "{}",
     R"({"move_window":{"action":"move_window","key":"ctrl","enabled":true},"move_window_up":{"action":"u","key":"alt+k","enabled":true}})",
     true,
     {},
     {"register ctrl+up", "register ctrl+down", "register ctrl+left", "register ctrl+right", "register alt+k"},
     R"({"move_window_down":"ctrl+down","move_window_left":"ctrl+left","move_window_right":"ctrl+right","move_window_up":"alt+k"})",
     nullptr,
     nullptr,
     {"Updating shortcuts with 2 bindings", "Registered shortcut: move_window_up -> ctrl+up",
      "Registered shortcut: move_window_down -> ctrl+down", "Registered shortcut: move_window_left -> ctrl+left",
      "Registered shortcut: move_window_right -> ctrl+right", "Registered shortcut: move_window_up -> alt+k"}},
    {"displaced_duplicate_is_still_released",
     R"({"move_window":{"action":"move_window","key":"ctrl","enabled":true},"move_window_up":{"action":"u","key":"alt+k","enabled":true}})",
     "{}",
     true,
     {},
     {"unregister ctrl+up", "unregister ctrl+down", "unregister ctrl+left", "unregister ctrl+right",
      "unregister alt+k"},
     "{}",
     nullptr,
     nullptr,
     {"Updating shortcuts with 0 bindings", "Unregistered shortcut: move_window_up -> ctrl+up",
      "Unregistered shortcut: move_window_down -> ctrl+down", "Unregistered shortcut: move_window_left -> ctrl+left",
      "Unregistered shortcut: move_window_right -> ctrl+right", "Unregistered shortcut: move_window_up -> alt+k"}},
};

// Uses the row's name as the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Configurations, UpdateTable, ::testing::ValuesIn(update_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys are parsed before running moves are stopped, so a configuration with a bad key must not
// interrupt a key that is being held.
TEST(UpdateShortcuts, ParseErrorLeavesRunningMoveAlone) {
  Fixture f;
  // The action field says "m", but the member name decides, so this registers the four move
  // combinations.
  ASSERT_TRUE(f.update(Json::parse(R"({"move_window":{"action":"m","key":"ctrl","enabled":true}})")).ok);
  // A stop flag put in by hand takes the place of a held key: no repeat runs, and the test can
  // watch whether the update sets it.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  f.t.app.state<MoveWindowState>().stop_flags["up"] = flag;
  f.registry->calls.clear();

  EXPECT_FALSE(f.update(Json::parse(R"({"x":{"action":"x","key":"ctrl+nope","enabled":true}})")).ok);
  EXPECT_FALSE(flag->load());
  EXPECT_EQ(f.t.app.state<MoveWindowState>().stop_flags.size(), 1u);
  EXPECT_TRUE(f.registry->calls.empty());
  // The four move combinations from the first update are still there.
  EXPECT_EQ(f.registered().size(), 4u);

  EXPECT_TRUE(f.update(Json::object()).ok);
  // An accepted update sets the flag, which is what tells a repeat to end, and also removes the
  // entry. A repeat that holds the flag can still read it afterwards, since ownership is shared.
  EXPECT_TRUE(flag->load());
  EXPECT_TRUE(f.t.app.state<MoveWindowState>().stop_flags.empty());
}

// A combination the registry would not release disappears from the registered map but is
// remembered, so the next update tries again.
TEST(UpdateShortcuts, FailedUnregistrationIsRetriedByTheNextUpdate) {
  Fixture f;
  ASSERT_TRUE(f.update(Json::parse(R"({"a":{"action":"a","key":"alt+a","enabled":true}})")).ok);
  f.registry->refuse_unregister["alt+a"] = "server said no";
  testing::ShortcutLog log;
  // The update still succeeds: the failure is only written to the log.
  EXPECT_TRUE(f.update(Json::object()).ok);
  EXPECT_EQ(testing::split_lines(log.text()),
            (std::vector<std::string>{"Updating shortcuts with 0 bindings",
                                      "Failed to unregister shortcut alt+a: server said no"}));
  // The map is empty although the registry still holds alt+a at this point.
  EXPECT_EQ(f.registered(), Json::object());

  f.registry->refuse_unregister.clear();
  f.registry->calls.clear();
  EXPECT_TRUE(f.update(Json::object()).ok);
  // The configuration is empty both times, so this call can only come from the remembered failure.
  EXPECT_EQ(f.registry->calls, std::vector<std::string>{"unregister alt+a"});
  EXPECT_TRUE(f.registry->held.empty());
}

// Checks how the command's argument is read, down to the wording of the errors.
TEST(UpdateShortcuts, ConfigShapesAsTheBridgeReadsThem) {
  struct Case {
    Json config;
    const char* error;  // nullptr: accepted
  };
  // The configuration and each binding may be given as an object with named fields or as a list
  // with the fields in order, so ["a", "alt+a", true] is a full binding. A list must have the
  // exact length: one element for the configuration, three for a binding. The bindings themselves
  // must be an object, and an empty list is refused. Json::array is written out where a list is
  // meant, since nested braces of name and value become an object.
  const Case cases[] = {
      {Json::array({Json::object()}), nullptr},
      {Json::array({{{"a", Json::array({"a", "alt+a", true})}}}), nullptr},
      {Json::array(), "invalid length 0, expected struct ShortcutsConfig with 1 element"},
      {Json::array({Json::object(), Json::object()}),
       "invalid length 2, expected struct ShortcutsConfig with 1 element"},
      {Json::object(), "missing field `bindings`"},
      {{{"bindings", Json::array()}}, "invalid type: sequence, expected a map"},
      {{{"bindings", {{"a", nullptr}}}}, "invalid type: null, expected struct ShortcutBinding"},
      {{{"bindings", {{"a", Json::array({"a", "alt+a"})}}}},
       "invalid length 2, expected struct ShortcutBinding with 3 elements"},
      {{{"bindings", {{"a", {{"action", "a"}, {"key", "alt+a"}}}}}}, "missing field `enabled`"},
      {{{"bindings", {{"a", {{"action", "a"}, {"key", nullptr}, {"enabled", true}}}}}},
       "invalid type: null, expected a string"},
      {"text", "invalid type: string \"text\", expected struct ShortcutsConfig"},
  };
  for (const auto& c : cases) {
    // A new fixture per row, because the accepted rows may register something.
    Fixture f;
    auto answer = f.t.call("update_shortcuts", {{"config", c.config}});
    if (!c.error) {
      EXPECT_TRUE(answer.ok) << c.config.dump() << ": " << answer.error;
    } else {
      // Reading errors are wrapped with the argument and command names, so the rows give only the
      // part that differs.
      EXPECT_EQ(answer.error, std::string("invalid args `config` for command `update_shortcuts`: ") + c.error)
          << c.config.dump();
    }
  }
}

// Covers the validation command and the two queries, before and after a binding is registered.
TEST(ShortcutCommands, ValidateAndQueries) {
  Fixture f;
  struct Case {
    const char* key;
    bool valid;
    // The line written for a refused key; nullptr where nothing is written.
    const char* line;
  };
  // Two kinds of refusal share one form of line: text that does not parse, and text that parses
  // but lacks a modifier other than Shift. F24 alone passes, as the last function key the rule
  // allows.
  const Case cases[] = {
      {"ctrl+shift+d", true, nullptr},
      {"Alt+Space", true, nullptr},
      {"ctrl+shift", false, "Invalid shortcut 'ctrl+shift': no key after the modifiers"},
      {"", false, "Invalid shortcut '': empty part in shortcut \"\""},
      {"ctrl+a+b", false, "Invalid shortcut 'ctrl+a+b': more than one key (\"a\" and \"b\")"},
      // What update_shortcuts refuses is not valid either.
      {"a", false, "Invalid shortcut 'a': " NOT_GLOBAL},
      {"shift+1", false, "Invalid shortcut 'shift+1': " NOT_GLOBAL},
      {"space", false, "Invalid shortcut 'space': " NOT_GLOBAL},
      {"F24", true, nullptr},
      {"super+a", true, nullptr},
  };
  for (const auto& c : cases) {
    testing::ShortcutLog log;
    auto answer = f.t.call("validate_shortcut_key", {{"key", c.key}});
    const auto out = log.text();
    // An invalid key is an answer of false, not a failed command; only the missing argument at the
    // end of this test gives an error.
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, c.valid) << c.key;
    EXPECT_EQ(out, c.line ? std::string(c.line) + "\n" : "") << c.key;
  }
  // The answer depends on what is registered, so it is asked before the first update and again
  // after it.
  EXPECT_EQ(f.t.call("check_shortcuts_registered", Json::object()).value, false);
  ASSERT_TRUE(
      f.update(Json::parse(R"({"screenshot":{"action":"screenshot","key":"ctrl+shift+s","enabled":true}})")).ok);
  EXPECT_EQ(f.t.call("check_shortcuts_registered", Json::object()).value, true);
  EXPECT_EQ(f.registered(), Json::parse(R"({"screenshot":"ctrl+shift+s"})"));
  EXPECT_EQ(
      f.t.call("validate_shortcut_key", Json::object()).error,
      "invalid args `key` for command `validate_shortcut_key`: command validate_shortcut_key missing required key key");
}

// Start-up leaves the registry alone: the bindings arrive later by update_shortcuts.
TEST(ShortcutCommands, InitWritesItsLineAndRegistersNothing) {
  Fixture f;
  testing::ShortcutLog log;
  init_shortcuts_state(f.t.app);
  EXPECT_EQ(log.text(), "Global shortcuts state initialized, waiting for frontend config\n");
  EXPECT_TRUE(f.registry->calls.empty());
}

// The global-shortcut plugin itself refuses such a key whatever page asks, so no press of it is
// taken from another program, nor counted as the user's action.
TEST(GlobalShortcutPlugin, APageCannotRegisterAKeyWithoutAModifierButShift) {
  auto o = shortcut_options();
  // The page is granted the plugin's commands, so a refusal below comes from the rule about keys
  // and not from a missing permission.
  o.grants = test_support::grants(R"({"capabilities":[{"identifier":"t","windows":["main","dashboard"],"local":true,
      "plugins":{"event":{"commands":["listen","unlisten","emit"]},
                 "global-shortcut":{"commands":["register","unregister","is_registered"]}}}]})");
  TestHost t(std::move(o));
  // The plugin under test grabs keys on the scripted platform, which is why the checks below count
  // grabs there and not calls on a fake registry.
  ASSERT_TRUE(add_global_shortcut_plugin(t.app));
  struct Case {
    Json shortcuts;
    const char* error;  // nullptr: registered
  };
  // The third row mixes a good and a bad key. The bad one fails the whole request and ctrl+alt+k
  // is not held afterwards, so a page never ends up with half its list. The message gives the key
  // in normal form: "Shift+A" is reported as shift+a.
  const Case cases[] = {
      {Json::array({"a"}), "cannot register a: " NOT_GLOBAL},
      {Json::array({"Shift+A"}), "cannot register shift+a: " NOT_GLOBAL},
      {Json::array({"ctrl+alt+k", "enter"}), "cannot register enter: " NOT_GLOBAL},
      {Json::array({"f7"}), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortcuts.dump());
    auto answer = t.call("main", "plugin:global-shortcut|register", {{"shortcuts", c.shortcuts}});
    // An accepted request leaves the error text empty.
    EXPECT_EQ(answer.error, c.error ? c.error : "");
    const std::size_t held = t.platform->scripted_keys.grabs.size();
    // Zero grabs after any refusal, one for the accepted f7. The host is shared by the rows, so
    // this count relies on nothing being left over from the row before.
    EXPECT_EQ(held, c.error ? 0u : 1u);
    // The key typed in another program is not the program's: nothing notes it as the user's action.
    for (const char* key : {"a", "A", "Return", "k"}) t.platform->scripted_keys.press({key, 0});
    EXPECT_FALSE(t.app.take_user_activation());
    if (!c.error) {
      // Releases the grab again, so a row added after an accepted one still starts from zero.
      ASSERT_TRUE(t.call("main", "plugin:global-shortcut|unregister", {{"shortcuts", c.shortcuts}}).ok);
    }
  }
}

}  // namespace
}  // namespace halvora::shortcuts
