/*
 * Pins down the small functions that an API call is built from: reading the environment, joining
 * and checking addresses, wording errors, choosing a friendly message, cleaning text and deriving
 * a machine identifier. Several tests walk a table of inputs and name the failing row in the
 * output. No server is needed, because both http_send calls are refused while the request is being
 * built. Message texts are compared exactly, so rewording one in the library breaks its test.
 */
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "api/http_client.hpp"
#include "api/machine_id.hpp"
#include "api/recipe.hpp"
#include "api/service.hpp"
#include "api/text.hpp"
#include "shell/utf8.hpp"

namespace halvora::api {
namespace {

// The returned reader holds its own copy of the map, so it can outlive the argument. An unset
// variable gives nullopt and a variable set to "" gives an empty string; the environment test
// relies on that difference.
EnvReader env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The address is checked before the key: with both missing, the message is the one about the
// endpoint. A key that is set but empty is accepted as it is.
TEST(Environment, MissingAndPresentVariables) {
  auto none = read_api_environment(env_of({}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.message(), endpoint_missing_text);
  auto no_key = read_api_environment(env_of({{"APP_ENDPOINT", "http://x"}}));
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.message(), key_missing_text);
  // An address that is not valid UTF-8 is reported just like a missing one, even though the key is
  // present.
  auto bad_unicode = read_api_environment(env_of({{"APP_ENDPOINT", "http://\xff"}, {"API_ACCESS_KEY", "k"}}));
  ASSERT_FALSE(bad_unicode);
  EXPECT_EQ(bad_unicode.message(), endpoint_missing_text);
  auto empty = read_api_environment(env_of({{"APP_ENDPOINT", " http://x/ "}, {"API_ACCESS_KEY", ""}}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->endpoint, "http://x/");  // blanks and line breaks around the address go
  EXPECT_EQ(empty->access_key, "");
}

TEST(JoinUrl, PlainAndTrimmedForms) {
  struct Case {
    const char* base;
    JoinForm form;
    const char* want;
  } cases[] = {
      {"http://h", JoinForm::plain, "http://h/api/models"},
      {"http://h/", JoinForm::plain, "http://h//api/models"},
      {"http://h/p///", JoinForm::trimmed, "http://h/p/api/models"},
      {"http://h", JoinForm::trimmed, "http://h/api/models"},
      {"", JoinForm::plain, "/api/models"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_api_url(c.base, "/api/models", c.form), c.want) << c.base;
}

// Everything from the first " for url (" onwards goes, including the space before it, so a second
// marker later in the text makes no difference. Text without the marker comes back unchanged.
TEST(StripUrl, CutsAtFirstMarker) {
  EXPECT_EQ(strip_url_from_error("error sending request for url (http://h/a) for url (x)"), "error sending request");
  EXPECT_EQ(strip_url_from_error("builder error"), "builder error");
  EXPECT_EQ(strip_url_from_error(""), "");
}

// A code with no registered phrase still gives a complete text with a placeholder, so messages
// built from it keep their shape.
TEST(StatusText, ReasonPhrases) {
  EXPECT_EQ(status_text(400), "400 Bad Request");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(502), "502 Bad Gateway");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

// The detail is the first string found under "error" and "message", in the order given by
// KeyOrder; an "error" that is an object is passed over for "message". Bodies that are not JSON
// objects are quoted whole. An empty body leaves the detail empty, while an absent one gives
// "Unknown server error".
TEST(ServerErrorMessage, DetailByKeyOrder) {
  // The content type decides how bytes are decoded: 0xE9 under ISO-8859-1 becomes the two bytes C3
  // A9, while a stray 0xFF without a charset becomes U+FFFD. The literals around "b" are split
  // because a hex escape would otherwise take the b as another digit.
  struct Case {
    long status;
    std::optional<std::string> body;
    const char* content_type;
    KeyOrder order;
    const char* want;
  } cases[] = {
      {429, R"({"error":"slow down"})", "application/json", KeyOrder::error_first,
       "Server error (429 Too Many Requests): slow down"},
      {400, R"({"error":{"code":1},"message":"M"})", "", KeyOrder::error_first, "Server error (400 Bad Request): M"},
      {400, R"({"error":"E","message":"M"})", "", KeyOrder::error_first, "Server error (400 Bad Request): E"},
      {400, R"({"error":"E","message":"M"})", "", KeyOrder::message_first, "Server error (400 Bad Request): M"},
      {502, "upstream down", "text/plain", KeyOrder::error_first, "Server error (502 Bad Gateway): upstream down"},
      {500, "", "", KeyOrder::error_first, "Server error (500 Internal Server Error): "},
      {500, R"("quoted")", "", KeyOrder::error_first, "Server error (500 Internal Server Error): \"quoted\""},
      {500, R"([1,2])", "", KeyOrder::error_first, "Server error (500 Internal Server Error): [1,2]"},
      {500, std::nullopt, "", KeyOrder::error_first, "Server error (500 Internal Server Error): Unknown server error"},
      {404, "caf\xe9", "text/plain; charset=ISO-8859-1", KeyOrder::error_first,
       "Server error (404 Not Found): caf\xc3\xa9"},
      {404,
       "a\xff"
       "b",
       "text/plain", KeyOrder::error_first,
       "Server error (404 Not Found): a\xef\xbf\xbd"
       "b"},
      {404, "x", "text/plain; charset=no-such-charset", KeyOrder::error_first, "Server error (404 Not Found): x"},
      {401, R"({"message":"bad key"})", "", KeyOrder::message_first, "Server error (401 Unauthorized): bad key"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(server_error_message(c.status, c.body, c.content_type, c.order), c.want) << c.want;
}

TEST(Text, LossyUtf8AndTrim) {
  EXPECT_EQ(shell::lossy_utf8("ok \xe2\x82\xac"), "ok \xe2\x82\xac");
  EXPECT_EQ(shell::lossy_utf8("\xe2\x82"), "\xef\xbf\xbd");                              // truncated: one replacement
  EXPECT_EQ(shell::lossy_utf8("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // surrogate
  EXPECT_EQ(trim_unicode("\xe3\x80\x80 a b\r\n\xc2\xa0"), "a b");
  // Trimming stops at bytes that are not UTF-8, from either end.
  const struct {
    // White space is recognised by whole characters, not by bytes. C2 85 is NEL and is trimmed,
    // but a lone 85 is no character at all and has to stay.
    std::string text, trimmed;
  } rows[] = {
      {" \x80z ", "\x80z"},              // a byte that begins nothing
      {"a \xc2", "a \xc2"},              // a sequence cut short at the end
      {"\xc2\xa0\xe2\x80", "\xe2\x80"},  // the same after white space
      {"\xe2\x80\x83\xa0 x", "\xa0 x"},  // a stray continuation after white space
      {"x\x85", "x\x85"},                // a lone continuation byte, not NEL
      {"x\xc2\x85", "x"},                // NEL
  };
  for (const auto& row : rows) EXPECT_EQ(trim_unicode(row.text), row.trimmed) << row.text;
  EXPECT_TRUE(is_blank(" \t\xe2\x80\x83"));
  EXPECT_FALSE(is_blank(" x "));
  // The parameter name matches in any case, and the value loses its quotes and is lowercased, so
  // callers can compare it directly.
  EXPECT_EQ(charset_of("text/plain; Charset=\"UTF-16\""), "utf-16");
}

// Candidates are tried in order, and for each one the rules in list order; the first rule whose
// text occurs in the candidate wins. An empty rule text is not counted as a match, but a single
// space is an ordinary substring. With no match, the first blank rule applies, then the first rule
// of the list, and for an empty list the default text.
TEST(FriendlyError, RuleSelection) {
  using Rules = std::vector<ApiConfigError>;
  // In "case sensitive", "Rate" does not occur in "rate-limit" and neither does a space, so the
  // blank rule answers as the fallback. In "space rule first" the same rule wins by a real match.
  struct Case {
    const char* name;
    Rules rules;
    std::vector<std::string> candidates;
    std::string want;
  } cases[] = {
      {"empty list", {}, {"anything"}, std::string(default_friendly_error)},
      {"status rule", {{"429", "busy"}, {"", "generic"}}, {"body", "429 Too Many Requests"}, "busy"},
      {"blank fallback", {{"429", "busy"}, {"", "generic"}}, {"other"}, "generic"},
      {"first rule last resort", {{"zzz", "only"}}, {"other"}, "only"},
      {"case sensitive", {{"Rate", "R"}, {" ", "space"}}, {"rate-limit"}, "space"},
      {"list order within candidate", {{"limit", "L"}, {"rate", "R"}}, {"rate limit exceeded"}, "L"},
      {"earlier candidate wins",
       {{"429", "status"}, {"quota", "body"}},
       {"quota gone", "429 Too Many Requests"},
       "body"},
      {"space rule first", {{" ", "space"}, {"exceeded", "specific"}}, {"rate limit exceeded"}, "space"},
      {"no candidates", {{"x", "first"}, {"  ", "blank"}}, {}, "blank"},
  };
  for (const auto& c : cases) EXPECT_EQ(friendly_api_error(c.rules, c.candidates), c.want) << c.name;
}

// An unknown member such as "x" is tolerated. Absent text, a JSON null, a record without
// isAvailable and trailing text after the value all read as no selected model.
TEST(SelectedModel, StoredTextReadOrIgnored) {
  const std::string good =
      R"({"isAvailable":true,"provider":"p","name":"n","id":"i","model":"m","description":"d","modality":"text","x":1})";
  auto m = parse_selected_model(good);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->provider, "p");
  EXPECT_EQ(m->model, "m");
  for (std::optional<std::string> bad : std::initializer_list<std::optional<std::string>>{
           std::nullopt, "null", "not json",
           R"({"provider":"p","name":"n","id":"i","model":"m","description":"d","modality":"t"})", good + " x"})
    EXPECT_FALSE(parse_selected_model(bad)) << bad.value_or("(absent)");
}

// The process id in the directory name keeps test runs going on at the same time from sharing
// files.
TEST(MachineId, DerivedLikeAGuidAndNeverRaw) {
  const auto dir = std::filesystem::temp_directory_path() / ("api-mid-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string raw = "0123456789abcdef0123456789abcdef";
  std::ofstream(dir / "machine-id") << raw << "\n";
  std::ofstream(dir / "empty") << "  \n";
  auto id = machine_identifier_from(dir / "machine-id");
  ASSERT_TRUE(id);
  // The result has GUID shape: 36 characters, a dash at index 8 and the version digit 4 at index
  // 14. The first eight characters of the raw identifier must not appear in it.
  EXPECT_EQ(id->size(), 36u);
  EXPECT_EQ((*id)[8], '-');
  EXPECT_EQ((*id)[14], '4');
  EXPECT_EQ(id->find(raw.substr(0, 8)), std::string::npos);
  EXPECT_EQ(machine_identifier_from(dir / "machine-id"), id);  // stable
  EXPECT_NE(derive_machine_identifier("other"), *id);
  // A file holding only white space counts as having no identifier, the same as a missing file.
  EXPECT_FALSE(machine_identifier_from(dir / "empty"));
  EXPECT_FALSE(machine_identifier_from(dir / "missing"));
  std::filesystem::remove_all(dir);
}

// Only absolute http and https addresses with a host pass, with the scheme in any case. A tab is
// allowed in a header value, but line breaks are not, since they would start another header line.
TEST(Builder, UrlAndHeaderChecks) {
  EXPECT_TRUE(is_usable_url("http://127.0.0.1:9/x"));
  EXPECT_TRUE(is_usable_url("HTTPS://example.com"));
  for (const char* bad : {"", "/api/models", "ftp://h/x", "file:///etc/passwd", "h:80/x", "http://", "http://h /x"})
    EXPECT_FALSE(is_usable_url(bad)) << bad;
  EXPECT_TRUE(is_usable_header_value("Bearer abc\tdef"));
  EXPECT_FALSE(is_usable_header_value("a\r\nInjected: 1"));
  // A bad scheme and a bad header value give the same "builder error". In the second request the
  // address is fine, so the header alone causes it, before any connection error could.
  EXPECT_EQ(http_send(HttpRequest{.url = "ftp://127.0.0.1/x"}).error, "builder error");
  HttpRequest r{.url = "http://127.0.0.1:1/"};
  r.headers = {{"model", "a\nb"}};
  EXPECT_EQ(http_send(r).error, "builder error");
}

// Scheme and host are lowercased, a default port is dropped and an empty path becomes "/". Other
// ports, the path and the query stay as written.
TEST(NormalisedUrl, WrittenBack) {
  EXPECT_EQ(normalised_url("HTTP://Chat.Example.COM"), "http://chat.example.com/");
  EXPECT_EQ(normalised_url("https://h.example:443/v1?q=1"), "https://h.example/v1?q=1");
  EXPECT_EQ(normalised_url("http://h:8080/a"), "http://h:8080/a");
  EXPECT_FALSE(normalised_url(""));
  EXPECT_FALSE(normalised_url("relative/path"));
}

}  // namespace
}  // namespace halvora::api
