// The curl layer's own behaviour: which answers' heads a caller sees, and what the
// shared options let through (redirects, schemes, certificates) against loopback servers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/loopback.hpp"
#include "shell/net/curl.hpp"
#include "support/test_host.hpp"

namespace halvora {
namespace {

using namespace std::chrono_literals;
namespace net = shell::net;

// Each row feeds header lines one at a time, as they would arrive, and states which head must be
// left in the reader at the end.
TEST(HeadReader, SkipsInterimAnswersAndFollowedRedirects) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Row {
    const char* name;
    std::vector<std::string> lines;
    std::size_t final_line;  // the line that ends the final head
    long status;
    std::string reason;
    Headers headers;
  } rows[] = {
      {"interim 100",
       {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "Content-Type: text/plain\r\n", "\r\n"},
       4,
       200,
       "OK",
       {{"content-type", "text/plain"}}},
      {"followed redirect",
       {"HTTP/1.1 302 Found\r\n", "Location: /x\r\n", "\r\n", "HTTP/1.1 201 Created\r\n", "\r\n"},
       4,
       201,
       "Created",
       {}},
      {"304 with a location is followed too",
       {"HTTP/1.1 304 Not Modified\r\n", "location: /x\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
       4,
       200,
       "OK",
       {}},
      {"redirect without a location is the answer", {"HTTP/1.1 302 Found\r\n", "\r\n"}, 1, 302, "Found", {}},
      {"101 is final", {"HTTP/1.1 101 Switching Protocols\r\n", "\r\n"}, 1, 101, "Switching Protocols", {}},
      {"folded line, no reason, trailer ignored",
       {"HTTP/2 200\r\n", "X-A:  one \r\n", "\ttwo\r\n", "\r\n", "X-Trailer: late\r\n"},
       3,
       200,
       "",
       {{"x-a", "one two"}}},
      {"a status too long to be one", {"HTTP/1.1 99999999999999999999 OK\r\n", "\r\n"}, 1, 0, "OK", {}},
  };
  for (const auto& row : rows) {
    net::HeadReader reader;
    // Starts at an index no line has, so a reader that never reports an end fails the comparison
    // below.
    std::size_t ended = row.lines.size();
    for (std::size_t i = 0; i < row.lines.size(); ++i)
      if (reader.feed(row.lines[i])) ended = i;
    EXPECT_EQ(ended, row.final_line) << row.name;
    EXPECT_TRUE(reader.done()) << row.name;
    // A status that does not fit is expected as 0, while the reason after it is still read.
    EXPECT_EQ(reader.status(), row.status) << row.name;
    EXPECT_EQ(reader.reason(), row.reason) << row.name;
    // Names are expected in lower case and values trimmed, with a folded line joined on by one
    // space: "X-A:  one " and "\ttwo" become "one two" under x-a.
    EXPECT_EQ(reader.headers(), row.headers) << row.name;
  }
}

// The transfer's result code with what curl reports afterwards; status stays 0 when no answer
// came, as with a refused scheme.
struct Fetched {
  CURLcode code;
  long status = 0;
  long redirects = 0;
};

// A GET with the shared options only (plus a trusted certificate file).
Fetched fetch(const std::string& url, const std::string& ca_file = "") {
  // The raw handle is borrowed from easy, which has to outlive the last getinfo call.
  auto easy = net::new_easy();
  CURL* e = easy.get();
  net::apply_shared_options(e, 5000ms);
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  if (!ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca_file.c_str());
  // Without a callback libcurl would print the body to stdout. Returning the full size says all of
  // it was taken, as a smaller number would abort the transfer. The plus turns the lambda into a
  // plain function pointer, which a variadic call needs.
  curl_easy_setopt(
      e, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
  Fetched out{curl_easy_perform(e)};
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &out.status);
  curl_easy_getinfo(e, CURLINFO_REDIRECT_COUNT, &out.redirects);
  return out;
}

TEST(CurlOptions, RedirectsStayOnHttpAndAgreeWithTheHeadReader) {
  plugin_tests::LoopbackServer server("redirect_server.py");
  // Were these to disagree, a caller would see a redirect's head in place of the answer.
  for (long code : {300, 301, 302, 303, 304, 305, 306, 307, 308, 399}) {
    auto got = fetch(server.url("/code/" + std::to_string(code)));
    EXPECT_EQ(got.code, CURLE_OK) << code;
    // Curl counts 1 when it followed the code and 0 when it handed the answer back, so this checks
    // agreement in both directions.
    EXPECT_EQ(got.redirects == 1, net::is_followed_redirect(code, true)) << code;
  }
  // The limit is tested from both sides: exactly max_redirects hops still reach the 200, and one
  // more ends in an error.
  auto most = fetch(server.url("/hops/" + std::to_string(net::max_redirects)));
  EXPECT_EQ(most.code, CURLE_OK);
  EXPECT_EQ(most.status, 200);
  EXPECT_EQ(fetch(server.url("/hops/" + std::to_string(net::max_redirects + 1))).code, CURLE_TOO_MANY_REDIRECTS);
  // No local file by way of a server's answer, nor asked for directly.
  EXPECT_EQ(fetch(server.url("/to-file")).code, CURLE_UNSUPPORTED_PROTOCOL);
  EXPECT_EQ(fetch("file:///etc/hostname").code, CURLE_UNSUPPORTED_PROTOCOL);
}

// Each certificate is self-signed, so passing its own file as the CA file makes it trusted. That
// allows trust and host name to be tested apart.
TEST(CurlOptions, ThePeerCertificateAndItsHostAreVerified) {
  test_support::TempDir dir;
  // Writes name.key and name.pem into the temporary folder. The key is left unencrypted (-nodes)
  // so that no passphrase is asked for.
  auto make_cert = [&](const std::string& name, const std::string& alt) {
    const std::string cmd =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=" + name +
        " -addext subjectAltName=" + alt + " -keyout " + dir / (name + ".key") + " -out " + dir / (name + ".pem") +
        " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  };
  make_cert("loopback", "IP:127.0.0.1");
  make_cert("elsewhere", "DNS:elsewhere.example");
  {
    plugin_tests::LoopbackServer server("redirect_server.py", {dir / "loopback.pem", dir / "loopback.key"});
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/final";
    EXPECT_EQ(fetch(url, dir / "loopback.pem").status, 200);  // trusted: the server itself works
    // The same server without the CA file: curl falls back to its default trust, which does not
    // know a certificate made a moment ago.
    EXPECT_EQ(fetch(url).code, CURLE_PEER_FAILED_VERIFICATION);
  }
  plugin_tests::LoopbackServer server("redirect_server.py", {dir / "elsewhere.pem", dir / "elsewhere.key"});
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/final";
  EXPECT_EQ(fetch(url, dir / "elsewhere.pem").code, CURLE_PEER_FAILED_VERIFICATION);  // trusted, but not this host's
}

}  // namespace
}  // namespace halvora
