// The pages' calls: origin and grant checks, then the shell's "event" commands, a
// plugin's, or the application's own handler; and the page actions that leave the page
// (a link followed, a download ended).
#include <filesystem>

#include "shell/app_core.hpp"
#include "shell/bridge/grants.hpp"
#include "shell/bridge/shared_answer.hpp"
#include "shell/log.hpp"

namespace halvora::shell {

namespace {

// A list of whole numbers 0..255, or nothing.
std::optional<std::vector<unsigned char>> byte_values(const Json& list) {
  // An empty array is valid and gives an empty byte string; a value that is no array at all gives
  // nothing.
  if (!list.is_array()) return std::nullopt;
  std::vector<unsigned char> bytes;
  bytes.reserve(list.size());
  for (const auto& b : list) {
    if (!b.is_number_integer()) return std::nullopt;  // unsigned ones included
    // Read as a wide integer first, so that 256 or -1 still shows as such and fails the range
    // check. Cast straight to a byte, they would turn into 0 and 255.
    const auto v = b.get<std::int64_t>();
    if (v < 0 || v > 255) return std::nullopt;
    bytes.push_back(static_cast<unsigned char>(v));
  }
  return bytes;
}

}  // namespace

// The one entry of page calls on the main thread: whatever a command body or a
// plugin throws here becomes the call's rejection, never the end of the process.
void AppCore::on_page_call(const std::string& label, bool trusted_origin, Json message, Responder responder) {
  // Read before the next line moves the responder away.
  const auto takes = responder.takes();
  auto shared = std::make_shared<SharedAnswer>(std::move(responder));
  // The forwarding responder shares ownership of the answer, so a call that is answered after this
  // function has returned still reaches the page.
  Responder forward([shared](Answer a) { shared->send(std::move(a)); }, takes);
  try {
    accept_page_call(label, trusted_origin, std::move(message), std::move(forward));
    // Reached when nothing was thrown. The call may still be unanswered here, for instance when
    // route has put it among the held calls of a starting plugin.
    shared->finish(std::nullopt);
  } catch (const std::exception& e) {
    shared->finish(std::string(e.what()));
  } catch (...) {
    // What is thrown outside std::exception carries no text to pass on.
    shared->finish(std::string("unknown error"));
  }
}

// Turns the raw message into an Invoke and passes it to route. The origin is checked before
// anything in the message is read.
void AppCore::accept_page_call(const std::string& label, bool trusted_origin, Json message, Responder responder) {
  if (!trusted_origin) {
    responder.reject("Calls are accepted only from the application's own pages");
    return;
  }
  Invoke invoke;
  invoke.window_label = label;
  // From here on the responder belongs to the invoke, so the rejections below go through it.
  invoke.responder = std::move(responder);
  // The tests run in this order because [] on a mutable Json object would add a missing key, and
  // get would throw on a value that is no string.
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    invoke.responder.reject("Malformed command call");
    return;
  }
  invoke.name = message["cmd"].get<std::string>();
  // Bytes win over args when a message has both. A bad byte list rejects the call instead of
  // falling back to args.
  if (message.contains("bytes")) {
    auto bytes = byte_values(message["bytes"]);
    if (!bytes) {
      invoke.responder.reject("Malformed command call");
      return;
    }
    invoke.payload.body = std::move(*bytes);
  } else if (message.contains("args") && !message["args"].is_null()) {
    invoke.payload.body = std::move(message["args"]);
  }
  route(std::move(invoke));
}

// A name that parses as a plugin command goes through the grants, then to a plugin that is still
// starting or to a command set. Any other name goes to the application's handler.
void AppCore::route(Invoke invoke) {
  if (auto pc = parse_plugin_command(invoke.name)) {
    // Asked before the plugin is looked up, so a window without the grant gets the same refusal
    // whether the plugin runs, is starting or does not exist.
    auto scope = context.grants.allows(invoke.window_label, pc->plugin, pc->command);
    if (!scope) {
      invoke.responder.reject(not_allowed_message(invoke.name, invoke.window_label));
      return;
    }
    invoke.scope = std::move(*scope);
    if (auto it = starting.find(pc->plugin); it != starting.end()) {
      if (it->second.failure) return invoke.responder.reject(*it->second.failure);
      // Held with its scope already set, so the grant has been settled by the time the plugin is
      // up.
      it->second.held.push_back(std::move(invoke));
      return;
    }
    App a = app();
    // An unknown plugin and a command that the set does not run both end in the rejection below.
    if (const CommandSet* set = commands_of(pc->plugin); set && set->run(pc->command, invoke, a)) return;
    invoke.responder.reject("Command " + invoke.name + " is not available");
    return;
  }
  if (invoke_handler) {
    App a = app();
    // The handler takes the call over. An empty result means it kept the call; a call handed back
    // still carries the responder needed to reject it.
    auto back = invoke_handler(std::move(invoke), a);
    if (!back) return;
    invoke = std::move(*back);
  }
  invoke.responder.reject("Command " + invoke.name + " not found");
}

// "event" is matched before the plugins, so a plugin of that name would not be reached. The
// pointer is borrowed from this core or from the plugin.
const CommandSet* AppCore::commands_of(std::string_view plugin) const {
  if (plugin == "event") return &event_commands;
  for (const auto& p : plugins)
    if (p->name() == plugin) return &p->commands();
  return nullptr;
}

// Builds the call by hand and gives it to the first plugin named "opener" directly, without route.
// With no such plugin the link goes nowhere.
void AppCore::on_external_navigation(const std::string& label, const std::string& url) {
  // Links leave through the opener plugin when one is registered.
  for (auto& p : plugins) {
    if (p->name() != "opener") continue;
    Invoke invoke;
    invoke.name = "plugin:opener|open_url";
    invoke.window_label = label;
    invoke.payload.body = Json{{"url", url}};
    invoke.scope = context.grants.allows(label, "opener", "open_url").value_or(Json());
    // No page waits for this answer, so a failure only goes to the log.
    invoke.responder = Responder([url](Answer a) {
      if (!a.ok) module_log("shell").warn("link not opened: {}", a.error);
    });
    App a = app();
    // This path does not pass through on_page_call, which turns exceptions into rejections, so
    // they are caught here.
    try {
      p->handle("open_url", invoke, a);
    } catch (const std::exception& e) {
      module_log("shell").warn("link not opened: {}", e.what());
    }
    return;
  }
}

// An empty error means success: "/tmp/a.pdf" is then announced with the fileName "a.pdf". Both
// events name one window, so broadcast does not tell the back end's listeners.
void AppCore::on_download_ended(const std::string& label, const std::string& path, const std::string& error) {
  if (error.empty())
    broadcast("download-finished", Json{{"path", path}, {"fileName", std::filesystem::path(path).filename().string()}},
              &label);
  else
    broadcast("download-failed", Json{{"message", error}}, &label);
}

}  // namespace halvora::shell
