// The HTTP plugin against a loopback server, through the page bridge and the real grants.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <csignal>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "loopback.hpp"
#include "shell/plugins/plugins.hpp"
#include "support/test_host.hpp"
#include "shell/base64.hpp"
#include "shell/held_images.hpp"

namespace halvora::plugin_tests {
namespace {

using test_support::plugin_list;
using test_support::plugin_options;
using test_support::read_file;
using test_support::TempDir;
using test_support::TestHost;

using shell::base64_decode;
using shell::base64_encode;

// A request passes through three commands: fetch prepares it and answers an rid, fetch_send takes
// that rid and answers the head, and the head carries another rid by which fetch_read_body takes
// the body. GoogleTest builds the fixture anew for each test, so logs and rids do not carry over.
// The server is declared before the host and so outlives it on destruction.
class HttpPluginTest : public ::testing::Test {
 protected:
  LoopbackServer server{"http_server.py"};
  TestHost app{plugin_options(plugin_list(shell::plugins::make_http_plugin()))};

  // Prepares a request without sending it. An entry of `extra` replaces the default of the same
  // name or adds a field: {"method": "put"} takes the place of GET, {"compressed": true} joins the
  // rest.
  shell::Answer fetch(const std::string& url, Json extra = Json::object(), const std::string& label = "main") {
    Json config = {{"method", "GET"}, {"url", url}, {"headers", Json::array()}, {"data", nullptr}};
    for (auto& [k, v] : extra.items()) config[k] = v;
    return app.call(label, "plugin:http|fetch", Json{{"clientConfig", config}});
  }
  // fetch + fetch_send; answers the head.
  shell::Answer send(const std::string& url, Json extra = Json::object()) {
    auto rid = fetch(url, std::move(extra));
    // A refusal while preparing comes back as it is, so a failed send() does not tell which step
    // refused. Tests that need to know call fetch() themselves.
    if (!rid.ok) return rid;
    return app.call("plugin:http|fetch_send", Json{{"rid", rid.value}});
  }
  // Takes one piece. The rid must be the one in the head, not the one fetch() answered.
  shell::Answer read(const Json& body_rid) { return app.call("plugin:http|fetch_read_body", Json{{"rid", body_rid}}); }
  // Reads the body to its end; answers it and the number of pieces.
  std::pair<std::string, int> read_all(const Json& body_rid) {
    std::string body;
    int pieces = 0;
    for (;;) {
      auto r = read(body_rid);
      if (!r.ok) {
        // ASSERT_* cannot be used here, as it returns without a value. The break is needed too, or
        // a failing read would be repeated forever.
        ADD_FAILURE() << r.error;
        break;
      }
      // Appended before `done` is looked at, so bytes that come with the last answer are kept.
      // That last answer is not counted in `pieces`.
      body += *base64_decode(r.value["data"].get<std::string>());
      if (r.value["done"].get<bool>()) break;
      ++pieces;
    }
    return {body, pieces};
  }
  // The server's log is fetched through the same plugin, so each look at it is a further request
  // running beside those under test.
  Json server_log() {
    auto head = send(server.url("/log"));
    return Json::parse(read_all(head.value["rid"]).first);
  }
  // The comparison is exact and the head's names arrive in lower case, so `name` must be lower
  // case. A missing header and an empty one both give an empty string.
  static std::string header(const Json& head, const std::string& name) {
    for (const auto& h : head["headers"])
      if (h[0] == name) return h[1];
    return {};
  }
};

TEST_F(HttpPluginTest, HeadArrivesBeforeTheBodyWhichIsReadInPieces) {
  auto head = send(server.url("/stream"));
  ASSERT_TRUE(head.ok) << head.error;
  // The server holds the second piece back until released: the head came first.
  EXPECT_EQ(head.value["status"], 200);
  EXPECT_EQ(head.value["statusText"], "OK");
  EXPECT_EQ(header(head.value, "content-type"), "text/event-stream");
  // This read must return with what has arrived. If it waited for the whole body it would never
  // end, as the release is only sent further down.
  auto first = read(head.value["rid"]);
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(*base64_decode(first.value["data"].get<std::string>()), "first\n");
  EXPECT_FALSE(first.value["done"].get<bool>());

  // Sent while the first reply is still open, so two transfers have to run side by side.
  ASSERT_TRUE(send(server.url("/release")).ok);
  auto [rest, pieces] = read_all(head.value["rid"]);
  EXPECT_EQ(rest, "second\n");
  // At least one answer came with `done` false: the end of the body is told after the data, not
  // together with all of it.
  EXPECT_GE(pieces, 1);
  // A finished body is forgotten.
  auto after = read(head.value["rid"]);
  EXPECT_FALSE(after.ok);
}

TEST_F(HttpPluginTest, MethodHeadersAndBinaryBodyReachTheServerAsSent) {
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end: 2 bytes, the 7 of "payload" and 1 more make 10.
  const std::string body("\x00\x01payload\xff", 10);
  auto head = send(server.url("/echo"), Json{{"method", "put"},
                                             {"headers", Json::array({Json::array({"X-Custom", "one two"})})},
                                             {"data", base64_encode(body)}});
  ASSERT_TRUE(head.ok) << head.error;
  EXPECT_EQ(header(head.value, "x-test"), "yes");
  auto echo = Json::parse(read_all(head.value["rid"]).first);
  // The page gave "put"; the method goes out in upper case.
  EXPECT_EQ(echo["method"], "PUT");
  EXPECT_EQ(echo["headers"]["x-custom"], "one two");
  EXPECT_FALSE(echo["headers"].contains("content-type"));  // nothing the page did not set
  // libcurl can add Expect to an upload by itself, so its absence has to be checked and not taken
  // for granted.
  EXPECT_FALSE(echo["headers"].contains("expect"));
  EXPECT_EQ(*base64_decode(echo["body"].get<std::string>()), body);
}

// A body naming a held screenshot reaches the server with the picture's base64 where the
// reference stood: the same bytes as a body built with the base64 itself.
TEST_F(HttpPluginTest, HeldScreenshotIsPutIntoTheBodyItNames) {
  const std::string png("\x89PNG\r\n\x1a\n\x00\x01\xfe\xff", 12);
  const std::string id = app.app.held_images().put(png);
  auto body_with = [](const std::string& image) { return R"({"image":"data:image/png;base64,)" + image + R"("})"; };
  // Sends `body` to /echo and gives back the bytes the server received. `held` becomes heldImages;
  // null there means that no picture is named.
  auto echoed = [&](const std::string& body, Json held) {
    auto head = send(server.url("/echo"), Json{{"method", "POST"}, {"data", base64_encode(body)}, {"heldImages", held}});
    EXPECT_TRUE(head.ok) << head.error;
    if (!head.ok) return std::string();
    return *base64_decode(Json::parse(read_all(head.value["rid"]).first)["body"].get<std::string>());
  };
  EXPECT_EQ(echoed(body_with("held-image:" + id), Json::array({id})), body_with(base64_encode(png)));
  // Not named, the reference is text like any other.
  EXPECT_EQ(echoed(body_with("held-image:" + id), nullptr), body_with("held-image:" + id));

  // Once released, the picture is missed by fetch() already, so the error comes before there is an
  // rid to send.
  app.app.held_images().release(id);
  auto gone = fetch(server.url("/echo"), Json{{"method", "POST"}, {"data", base64_encode(body_with("held-image:" + id))},
                                             {"heldImages", Json::array({id})}});
  ASSERT_FALSE(gone.ok);
  EXPECT_EQ(gone.error, "Screenshot not found: " + id);
  auto bad = fetch(server.url("/echo"), Json{{"heldImages", "x"}});
  ASSERT_FALSE(bad.ok);
  // rfind with position 0 can only match at the very start, so a result of 0 means the error
  // begins with this text; what follows it is left open.
  EXPECT_EQ(bad.error.rfind("invalid args `clientConfig` for command `plugin:http|fetch`", 0), 0u) << bad.error;
}

// One reference repeated would make the body grow by a picture each time: past a few
// copies the request is refused while it is prepared, so there is nothing to send.
TEST_F(HttpPluginTest, BodyNamingAPictureTooOftenIsRefused) {
  // 3000 bytes become 4000 characters of base64 without padding, so each copy makes the body
  // visibly longer than the reference it replaces.
  const std::string png(3000, '\x7f');
  const std::string id = app.app.held_images().put(png);
  // Builds a JSON array holding `text` n times: for n = 2 and text x, ["x","x"]. The comma goes
  // before every element but the first.
  auto repeated = [](const std::string& text, std::size_t n) {
    std::string body = "[";
    for (std::size_t i = 0; i < n; ++i) body += (i ? ",\"" : "\"") + text + "\"";
    return body + "]";
  };
  const std::size_t most = shell::HeldImages::copies_per_request;
  auto with = [&](std::size_t n) {
    // The id stands once in heldImages however large n is: what is limited is how often the body
    // names it.
    return Json{{"method", "POST"}, {"data", base64_encode(repeated("held-image:" + id, n))}, {"heldImages", {id}}};
  };
  // The limit itself is still allowed; only one more than it is refused.
  auto head = send(server.url("/echo"), with(most));
  ASSERT_TRUE(head.ok) << head.error;
  const auto echoed = *base64_decode(Json::parse(read_all(head.value["rid"]).first)["body"].get<std::string>());
  EXPECT_EQ(echoed, repeated(base64_encode(png), most));

  auto refused = fetch(server.url("/echo"), with(most + 1));
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "Request body names screenshot " + id + " more than " + std::to_string(most) + " times");
}

// The address is checked before the body is read or a picture is put in.
TEST_F(HttpPluginTest, AddressOutsideTheScopeIsRefusedBeforeTheBodyIsBuilt) {
  const std::string gone = std::string(32, 'a');
  // Each entry has a fault of its own: a picture that was never held, data that is not base64, a
  // method with a space. If one of these were checked before the address, its error would show
  // instead of the scope's.
  const Json bodies[] = {
      Json{{"method", "POST"}, {"data", base64_encode("[\"held-image:" + gone + "\"]")}, {"heldImages", {gone}}},
      Json{{"method", "POST"}, {"data", "not base64!"}},
      Json{{"method", "BAD METHOD"}},
  };
  for (const auto& extra : bodies) {
    auto r = fetch("file:///etc/passwd", extra);
    ASSERT_FALSE(r.ok) << extra.dump();
    EXPECT_EQ(r.error, "url not allowed on the configured scope: file:///etc/passwd") << extra.dump();
  }
}

TEST_F(HttpPluginTest, ErrorStatusKeepsItsBody) {
  auto head = send(server.url("/status/404"));
  // An HTTP error status is an answer like any other: the send succeeds and the body can be read.
  ASSERT_TRUE(head.ok) << head.error;
  EXPECT_EQ(head.value["status"], 404);
  EXPECT_EQ(head.value["statusText"], "Not Found");
  EXPECT_EQ(read_all(head.value["rid"]).first, "not here");
}

// What the curl program (built on the same libcurl) sends to `url` with --compressed.
std::string curl_program_accept_encoding(const std::string& url) {
  // -D - writes the reply's head to standard output and -o /dev/null drops the body, so the pipe
  // carries the head alone. The address stands in single quotes for the shell and must not contain
  // one.
  const std::string command = "curl -sS --compressed -o /dev/null -D - '" + url + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> out(::popen(command.c_str(), "r"), ::pclose);
  if (!out) return "(curl could not be started)";
  std::string head;
  char buf[512];
  while (std::fgets(buf, sizeof buf, out.get())) head += buf;
  const std::string name = "X-Accept-Encoding: ";
  auto at = head.find(name);
  // The failure texts are returned as if they were the value. They hold no list of encodings, so
  // the caller's search for "gzip" fails and prints them.
  if (at == std::string::npos) return "(no answer from curl: " + head + ")";
  auto end = head.find("\r\n", at);
  return head.substr(at + name.size(), end - at - name.size());
}

// A compressed request asks for what the curl program asks for with --compressed, and
// the page reads the reply decoded; without it nothing is asked and the reply comes plain.
TEST_F(HttpPluginTest, CompressedRequestNegotiatesAsCurlDoesAndHandsTheBodyDecoded) {
  const std::string url = server.url("/packed");
  // Asked of the curl program at run time, since the encodings offered depend on how libcurl was
  // built.
  const std::string curls = curl_program_accept_encoding(url);
  ASSERT_NE(curls.find("gzip"), std::string::npos) << curls;
  struct Case {
    Json extra;
    std::string accept_encoding, content_encoding;
  };
  // Leaving `compressed` out and setting it to false must come to the same. In the last row the
  // head still says gzip although the body is handed over decoded.
  const Case cases[] = {
      {Json::object(), "", ""},
      {Json{{"compressed", false}}, "", ""},
      {Json{{"compressed", true}}, curls, "gzip"},
  };
  for (const auto& c : cases) {
    auto head = send(url, c.extra);
    ASSERT_TRUE(head.ok) << head.error;
    EXPECT_EQ(header(head.value, "x-accept-encoding"), c.accept_encoding) << c.extra.dump();
    EXPECT_EQ(header(head.value, "content-encoding"), c.content_encoding) << c.extra.dump();
    EXPECT_EQ(read_all(head.value["rid"]).first, "packed text\n") << c.extra.dump();
  }
  auto wrong = fetch(url, Json{{"compressed", "yes"}});
  ASSERT_FALSE(wrong.ok);
  EXPECT_NE(wrong.error.find("`compressed`"), std::string::npos) << wrong.error;
}

// curl's "-H 'Name:'": the header goes out neither with libcurl's value nor empty, unless the
// page gives it one; a name that is no header name is refused before anything is sent.
TEST_F(HttpPluginTest, OmittedHeadersAreNotSentUnlessThePageGivesThem) {
  // X-Kept is both given and listed for omission, in another case: the page's value wins. Accept
  // and User-Agent are given by nobody, so libcurl's own values must stay away.
  auto head = send(server.url("/echo"), Json{{"headers", Json::array({Json::array({"X-Kept", "1"})})},
                                             {"omitHeaders", Json::array({"Accept", "x-kept", "User-Agent"})}});
  ASSERT_TRUE(head.ok) << head.error;
  auto echo = Json::parse(read_all(head.value["rid"]).first);
  EXPECT_FALSE(echo["headers"].contains("accept")) << echo.dump();
  EXPECT_EQ(echo["headers"]["x-kept"], "1");
  EXPECT_TRUE(echo["headers"].contains("host"));

  // The counterpart: without omitHeaders libcurl's own Accept does go out, so its absence above is
  // due to the list.
  auto plain = send(server.url("/echo"));
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_EQ(Json::parse(read_all(plain.value["rid"]).first)["headers"]["accept"], "*/*");

  auto wrong = fetch(server.url("/echo"), Json{{"omitHeaders", Json::array({"Bad Name"})}});
  ASSERT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.error, "Invalid header name: Bad Name");
}

TEST_F(HttpPluginTest, RedirectsAreFollowed) {
  auto head = send(server.url("/redirect"));
  ASSERT_TRUE(head.ok) << head.error;
  EXPECT_EQ(head.value["status"], 200);
  // The head names the address finally reached, not the one asked for.
  EXPECT_EQ(head.value["url"], server.url("/echo?from=redirect"));
  EXPECT_EQ(Json::parse(read_all(head.value["rid"]).first)["path"], "/echo?from=redirect");
}

// As curl without -L, with --max-redirs 0, or with --proto-redir leaving out the redirect's scheme.
TEST_F(HttpPluginTest, RedirectsGoOnlyAsFarAndWhereTheRequestAllows) {
  // With no redirect allowed the 302 is handed over as the answer, with its own address and
  // Location, and not as an error.
  auto kept = send(server.url("/redirect"), Json{{"maxRedirections", 0}});
  ASSERT_TRUE(kept.ok) << kept.error;
  EXPECT_EQ(kept.value["status"], 302);
  EXPECT_EQ(header(kept.value, "location"), "/echo?from=redirect");
  EXPECT_EQ(kept.value["url"], server.url("/redirect"));
  read_all(kept.value["rid"]);

  auto followed = send(server.url("/redirect"), Json{{"maxRedirections", 1}, {"redirectProtocols", {"http"}}});
  ASSERT_TRUE(followed.ok) << followed.error;
  EXPECT_EQ(followed.value["status"], 200);
  read_all(followed.value["rid"]);

  // -1 sets no limit on the number, so only the scheme can stop this one. The Location is relative
  // and stays on http, which the list leaves out, and the send fails.
  auto elsewhere = send(server.url("/redirect"), Json{{"maxRedirections", -1}, {"redirectProtocols", {"https"}}});
  ASSERT_FALSE(elsewhere.ok);
  EXPECT_NE(elsewhere.error.find("Protocol \"http\""), std::string::npos) << elsewhere.error;

  // No scheme left for a redirect: it is the answer.
  auto none = send(server.url("/redirect"), Json{{"redirectProtocols", {"ftp"}}});
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_EQ(none.value["status"], 302);
  read_all(none.value["rid"]);

  // One value below the lowest allowed (-1), a number given as text, and a scheme given without
  // its list: each is refused by fetch() before anything is sent.
  for (const Json& wrong : {Json{{"maxRedirections", -2}}, Json{{"maxRedirections", "1"}}, Json{{"redirectProtocols", "http"}}}) {
    auto refused = fetch(server.url("/redirect"), wrong);
    EXPECT_FALSE(refused.ok) << wrong.dump();
  }
}

TEST_F(HttpPluginTest, LargeBodyArrivesWholeInBoundedPieces) {
  auto head = send(server.url("/big"));
  ASSERT_TRUE(head.ok) << head.error;
  std::size_t total = 0;
  for (;;) {
    auto r = read(head.value["rid"]);
    ASSERT_TRUE(r.ok) << r.error;
    const auto piece = *base64_decode(r.value["data"].get<std::string>());
    // A piece holds at most 2 MiB. The whole is 3 MiB, so the body cannot arrive in a single
    // piece.
    EXPECT_LE(piece.size(), 2u << 20);
    total += piece.size();
    if (r.value["done"].get<bool>()) break;
  }
  EXPECT_EQ(total, 3u << 20);
}

TEST_F(HttpPluginTest, CancellingMidBodyStopsTheTransfer) {
  auto head = send(server.url("/endless"));
  ASSERT_TRUE(head.ok) << head.error;
  // One piece read proves that the body is under way before it is cancelled.
  ASSERT_TRUE(read(head.value["rid"]).ok);
  auto cancelled = app.call("plugin:http|fetch_cancel_body", Json{{"rid", head.value["rid"]}});
  EXPECT_TRUE(cancelled.ok) << cancelled.error;
  EXPECT_FALSE(read(head.value["rid"]).ok);
  // The server sees the connection go away.
  bool aborted = false;
  // The server notices the closed connection a little later, so its log is asked up to 500 times,
  // 10 ms apart, which allows at least 5 seconds.
  for (int i = 0; i < 500 && !aborted; ++i) {
    for (const auto& e : server_log()) aborted |= e == "endless-aborted";
    if (!aborted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(aborted);
}

TEST_F(HttpPluginTest, CancellingBeforeTheHeadRejectsTheSend) {
  auto rid = fetch(server.url("/hang"));
  ASSERT_TRUE(rid.ok) << rid.error;
  // Shared with the callback, which holds its own references: an answer that comes after the test
  // has returned early still writes to live memory.
  auto reply = std::make_shared<shell::Answer>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  // page_call hands the answer to a callback, where app.call would wait for it. The test has to go
  // on in order to cancel.
  app.platform->page_call("main", Json{{"cmd", "plugin:http|fetch_send"}, {"args", {{"rid", rid.value}}}},
                          shell::Responder([reply, done](shell::Answer a) {
                            // `done` is set after both fields, so whoever sees it true also sees
                            // the finished reply.
                            reply->ok = a.ok;
                            reply->error = a.error;
                            *done = true;
                          }));
  // Cancelled by the rid from fetch(), as without a head there is no body rid yet;
  // fetch_cancel_body is for the later stage.
  EXPECT_TRUE(app.call("plugin:http|fetch_cancel", Json{{"rid", rid.value}}).ok);
  ASSERT_TRUE(app.platform->drain_until([&] { return done->load(); }));
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->error, "Request cancelled");
  send(server.url("/release"));
}

// A page that goes reads no answer: its requests stop at once, waiting for their head or in
// their body, and the servers see their connections close; another window's request runs on.
TEST_F(HttpPluginTest, APageThatGoesTakesItsRequestsWithIt) {
  // Each row ends one window's page in its own way, while the other window keeps a request open to
  // show that it is left alone.
  struct Row {
    const char* name;
    const char* label;
    std::function<void(shell::fake::FakeWindow&)> end;
  } rows[] = {{"its process ended", "main", [](shell::fake::FakeWindow& w) { w.terminate_page(); }},
              {"its window closed", "dashboard", [](shell::fake::FakeWindow& w) { (void)w.close(); }}};
  // The log covers the whole test and is not emptied between rows, so the numbers expected below
  // are running totals.
  auto count = [&](const std::string& entry) {
    int n = 0;
    for (const auto& e : server_log()) n += e == entry;
    return n;
  };
  // Returns a fresh count, not merely whether n was reached, so the caller's comparison also
  // catches too many entries.
  auto wait_for = [&](const std::string& entry, int n) {
    for (int i = 0; i < 500 && count(entry) < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return count(entry);
  };
  int silent = 0;
  int aborted = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Sent from the page of `label`; the send's answer comes when the head does.
    auto sent = std::make_shared<std::atomic<int>>(0);
    // An ASSERT in here leaves only the lambda, not the test.
    auto start = [&](const std::string& label) {
      auto rid = fetch(server.url("/silent"), Json::object(), label);
      ASSERT_TRUE(rid.ok) << rid.error;
      app.platform->page_call(label, Json{{"cmd", "plugin:http|fetch_send"}, {"args", {{"rid", rid.value}}}},
                              shell::Responder([sent](shell::Answer) { ++*sent; }));
    };
    const std::string other = std::string(row.label) == "main" ? "dashboard" : "main";
    start(row.label);
    start(other);
    auto body = fetch(server.url("/endless"), Json::object(), row.label);
    ASSERT_TRUE(body.ok) << body.error;
    auto head = app.call(row.label, "plugin:http|fetch_send", Json{{"rid", body.value}});
    ASSERT_TRUE(head.ok) << head.error;
    ASSERT_TRUE(app.call(row.label, "plugin:http|fetch_read_body", Json{{"rid", head.value["rid"]}}).ok);
    silent += 2;
    // Both silent requests must have reached the server before the page ends; otherwise there
    // might be no connection yet whose closing could be logged.
    ASSERT_EQ(wait_for("silent-waiting", silent), silent);
    // A process started meanwhile (the web process of the page loaded again) holds none of them.
    pid_t child = 0;
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_path, seconds, nullptr};
    // Started while the connections are open. If it inherited their sockets, they would stay open
    // after the plugin closed its own, and the server would log no closing.
    ASSERT_EQ(::posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);

    row.end(*app.window(row.label));
    ++aborted;
    ASSERT_EQ(wait_for("endless-aborted", aborted), aborted);
    // All silent requests so far but the other window's: 1 of 2 in the first row, 3 of 4 in the
    // second, where both from the first row are already closed.
    EXPECT_EQ(wait_for("silent-closed", silent - 1), silent - 1);
    // Even the ended page's send gets its answer, exactly one. The other window's would raise the
    // count to 2.
    EXPECT_TRUE(app.platform->drain_until([&] { return sent->load() == 1; }));
    EXPECT_EQ(app.call("plugin:http|fetch_read_body", Json{{"rid", head.value["rid"]}}).error, "Request not found");
    // The other page's request still waits for its answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(count("silent-closed"), silent - 1);
    EXPECT_EQ(sent->load(), 1);
    // Ending the other page closes the last silent request, so the next row starts with as many
    // closed as were opened.
    app.window(other)->terminate_page();
    EXPECT_EQ(wait_for("silent-closed", silent), silent);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
}

TEST_F(HttpPluginTest, RefusedPortFailsTheSendClearly) {
  // The port in `a` is zero, so bind lets the system choose a free one and getsockname reads back
  // which it was.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  ::close(s);  // bound, never listening, now closed: nothing answers there
  auto head = send("http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_FALSE(head.ok);
  // Only the start is compared, as the rest is the reason given for the failed connection.
  EXPECT_EQ(head.error.rfind("Failed to send request: ", 0), 0u) << head.error;
}

TEST_F(HttpPluginTest, AddressesOutsideTheScopeAndUngrantedWindowsAreRefused) {
  // The allowed rows need no server, since fetch() only prepares: nothing has to answer on port 1,
  // and example.invalid need not resolve. HTTP in capitals shows that the scheme's case does not
  // matter.
  struct Row {
    std::string url;
    bool allowed;
  } rows[] = {{"file:///etc/passwd", false},
              {"ftp://127.0.0.1/x", false},
              {"gopher://x", false},
              {"HTTP://127.0.0.1:1/", true},
              {"https://example.invalid/", true}};
  for (const auto& row : rows) {
    auto r = fetch(row.url);
    EXPECT_EQ(r.ok, row.allowed) << row.url << ": " << r.error;
    if (!row.allowed) {
      EXPECT_EQ(r.error, "url not allowed on the configured scope: " + row.url);
    }
  }
  // The address is in scope here, so the refusal comes from the window's grants alone.
  auto overlay = fetch(server.url("/echo"), Json::object(), "capture-overlay-0");
  EXPECT_FALSE(overlay.ok);
  EXPECT_EQ(overlay.error, "Command plugin:http|fetch not allowed for window capture-overlay-0");
  // Sent as it stands, the line break would end X-A after "1" and make "X-B: 2" a header of its
  // own, so the value is refused.
  auto bad_header = fetch(server.url("/echo"), Json{{"headers", Json::array({Json::array({"X-A", "1\r\nX-B: 2"})})}});
  EXPECT_FALSE(bad_header.ok);
}

}  // namespace
}  // namespace halvora::plugin_tests
