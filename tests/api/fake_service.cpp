/*
 * Runs the Python fake service as a child process and steers it over HTTP. The constructor waits
 * for the line in which the child reports its address, and every control call builds on that
 * address. Control calls use the program's own HTTP client and throw on anything but a 200, so a
 * broken fake ends the test instead of looking like a wrong answer. The free functions at the end
 * take recorded requests apart for the tests.
 */
#include "fake_service.hpp"

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "api/http_client.hpp"
#include "api/transcribe.hpp"
#include "shell/base64.hpp"

namespace halvora::api::testing {

FakeService::FakeService() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execlp("python3", "python3", HALVORA_FAKE_SERVICE, static_cast<char*>(nullptr));
    // Reached only when python3 could not be started. _exit skips the exit handlers and the
    // buffered output copied from the parent, which must not run or be written twice.
    _exit(127);
  }
  // While the parent held its own write end, the read below would never see the end of the pipe if
  // the child died early.
  close(fds[1]);
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  constexpr std::string_view prefix = "listening ";
  if (line.rfind(prefix, 0) != 0) throw std::runtime_error("fake service did not start: " + line);
  base_ = line.substr(prefix.size());
}

FakeService::~FakeService() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Collects the child, so no zombie stays behind.
    waitpid(pid_, nullptr, 0);
  }
}

namespace {
// The body is sent only with a POST; the GET callers pass null.
Json control(const std::string& base, const std::string& method, const std::string& path, const Json& body) {
  HttpRequest r;
  r.method = method;
  r.url = base + path;
  if (method == "POST") {
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body.dump();
  }
  HttpOutcome out = http_send(r);
  if (out.stage != HttpStage::done || out.status != 200) throw std::runtime_error("control call failed: " + path);
  return Json::parse(out.body);
}
}  // namespace

void FakeService::reset() { control(base_, "POST", "/__control/reset", Json::object()); }

void FakeService::script(const std::string& path, const Json& response) {
  control(base_, "POST", "/__control/script", Json{{"path", path}, {"response", response}});
}

Json FakeService::requests() { return control(base_, "GET", "/__control/requests", nullptr); }

void FakeService::release() { control(base_, "POST", "/__control/release", Json::object()); }
Json FakeService::closed() { return control(base_, "GET", "/__control/closed", nullptr); }

Json FakeService::requests_to(const std::string& path) {
  Json out = Json::array();
  for (const auto& r : requests())
    if (r["path"] == path) out.push_back(r);
  return out;
}

std::vector<std::pair<std::string, std::string>> own_headers(const Json& request) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : request["headers"]) {
    const std::string name = h[0].get<std::string>();
    // Skips headers that belong to the HTTP transfer, so tests compare only what the program sets.
    if (name == "Host" || name == "Accept" || name == "Content-Length" || name == "Transfer-Encoding") continue;
    out.emplace_back(name, h[1].get<std::string>());
  }
  return out;
}

std::string base64_decode(const std::string& text) { return *shell::base64_decode(text); }

std::string body_of(const Json& request) { return base64_decode(request["body_b64"].get<std::string>()); }

int closed_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free one, which getsockname then reads back. The socket never
  // listens, so the tests get a port where a connection is refused.
  addr.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  return ntohs(addr.sin_port);
}

}  // namespace halvora::api::testing
