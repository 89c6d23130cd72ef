// Sends one request through the HTTP plugin as a page would (fetch, fetch_send, the body
// read to its end), so front-end tests can hold what the real engine puts on the wire
// against curl. Reads {"clientConfig": …} on standard input; writes one JSON line:
// {"ok": true, "head": …, "body": base64} or {"ok": false, "error": text}.
#include <iostream>
#include <iterator>
#include <string>

#include "shell/base64.hpp"
#include "shell/plugins/plugins.hpp"
#include "support/test_host.hpp"

namespace {

using halvora::Json;
using halvora::test_support::plugin_list;
using halvora::test_support::plugin_options;
using halvora::test_support::TestHost;

Json failure(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

Json replay(TestHost& app, const Json& input) {
  auto rid = app.call("main", "plugin:http|fetch", Json{{"clientConfig", input.value("clientConfig", Json())}});
  if (!rid.ok) return failure(rid.error);
  auto head = app.call("main", "plugin:http|fetch_send", Json{{"rid", rid.value}});
  if (!head.ok) return failure(head.error);
  std::string body;
  // As the page does: a reply that cannot have a body is not read (the plugin has let it go).
  const long status = head.value["status"].get<long>();
  const bool no_body = input["clientConfig"].value("method", "GET") == "HEAD" || status == 101 || status == 103 ||
                       status == 204 || status == 205 || status == 304;
  while (!no_body) {
    auto piece = app.call("main", "plugin:http|fetch_read_body", Json{{"rid", head.value["rid"]}});
    if (!piece.ok) return failure(piece.error);
    auto bytes = halvora::shell::base64_decode(piece.value["data"].get<std::string>());
    if (!bytes) return failure("the body piece is no base64");
    body += *bytes;
    if (piece.value["done"].get<bool>()) break;
  }
  return Json{{"ok", true}, {"head", head.value}, {"body", halvora::shell::base64_encode(body)}};
}

}  // namespace

int main() {
  const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const Json input = Json::parse(text, nullptr, false);
  if (input.is_discarded() || !input.is_object()) {
    std::cout << failure("the input is no JSON object").dump() << "\n";
    return 2;
  }
  TestHost app{plugin_options(plugin_list(halvora::shell::plugins::make_http_plugin()))};
  std::cout << replay(app, input).dump() << "\n";
  return 0;
}
