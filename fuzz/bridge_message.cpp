// A page's call as the bridge receives it: JSON text, bounded in depth, then the
// command name and the arguments read the way command bodies read them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "settings_store/settings_record.hpp"
#include "shell/bridge/args.hpp"
#include "shell/bridge/grants.hpp"
#include "shell/json_depth.hpp"

using namespace halvora;

namespace {
// Turns the input into one JSON message and, when it is an object with a string "cmd", wraps its
// arguments and asks for a few fixed keys as many C++ types, both as required and as optional. The
// answers are thrown away: those reads need only finish without a crash, whatever type the value
// really has.
template <class T>
void read_both(const shell::Args& args, const char* key) {
  (void)args.required<T>(key);
  (void)args.optional<T>(key);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  const auto depth = shell::check_json_depth(text);
  auto message = shell::parse_json_bounded(text);
  // Asked in one direction only: text the depth check refuses must not parse, but text within the
  // bound may still fail as malformed JSON.
  if (!depth) HALVORA_FUZZ_CHECK(!message);
  if (!message || !message->is_object()) return 0;
  const auto cmd = message->find("cmd");
  if (cmd == message->end() || !cmd->is_string()) return 0;
  const auto name = cmd->get<std::string>();
  if (auto pc = shell::parse_plugin_command(name)) HALVORA_FUZZ_CHECK(name.starts_with("plugin:"));
  shell::Payload payload;
  // A missing or null "args" leaves the body as Payload creates it, and the reads below still run.
  if (auto a = message->find("args"); a != message->end() && !a->is_null()) payload.body = *a;
  const shell::Args args(payload, name);
  for (const char* key : {"key", "value", "x", "items", "args"}) {
    read_both<bool>(args, key);
    read_both<std::string>(args, key);
    read_both<double>(args, key);
    read_both<float>(args, key);
    read_both<std::uint8_t>(args, key);
    read_both<std::uint32_t>(args, key);
    read_both<std::int32_t>(args, key);
    read_both<std::int64_t>(args, key);
    read_both<std::uint64_t>(args, key);
    read_both<std::vector<std::string>>(args, key);
    read_both<std::vector<std::optional<std::int64_t>>>(args, key);
    read_both<std::vector<settings_store::StorageItem>>(args, key);
    read_both<Json>(args, key);
  }
  return 0;
}
