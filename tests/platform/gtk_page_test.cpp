// A real web view under Xvfb with an application page and its bridge: calls the back end holds
// for a long time, and the pages' work at the end of the program.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "shell/platform/gtk/gtk_platform.hpp"
#include "support/log_capture.hpp"

namespace halvora::shell {
namespace {

using namespace std::chrono_literals;

// The page and its script (the program's pages allow no inline script); `window.__HALVORA__` is
// the bridge the window injects.
constexpr const char* kPage = R"HTML(<!doctype html><html><body><script src="/page.js"></script></body></html>)HTML";
constexpr const char* kScript = R"JS(
const inv = (cmd, args) => window.__HALVORA__.invoke(cmd, args);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const params = new URLSearchParams(location.search);
const quiet = Number(params.get('quiet') || 0);
// Calls around a call that waits through two stretches of quiet.
async function heldCall() {
  const held = inv('hold');
  await inv('echo', { n: -1 });
  const answers = [];
  const echo = async (from) => {
    const batch = [];
    for (let n = from; n < from + 20; n++) batch.push(inv('echo', n % 10));
    answers.push(...(await Promise.all(batch)));
  };
  for (let round = 0; round < 2; round++) {
    await sleep(quiet);
    await echo(round * 20);
  }
  await inv('release');
  const heldAnswer = await held;
  await echo(40);
  await sleep(quiet);
  await echo(60);
  await inv('report', { answers, held: heldAnswer });
}
// Work kept for the end, which tells the back end when it starts and when it is done.
function workForTheEnd(ms) {
  window.__HALVORA__.beforeExit(async () => {
    await inv('work-started');
    await sleep(ms);
    await inv('work-done');
  });
  inv('ready');
}
// Answers and events as the back end sent them, a 10 MB answer among them.
async function inOrder() {
  const seen = [];
  await window.__HALVORA__.listen('tick', (e) => seen.push('e' + e.payload));
  const calls = [];
  for (let n = 0; n < 20; n++) calls.push(inv('seq', n).then((v) => seen.push('a' + v)));
  const big = inv('big');
  await Promise.all(calls);
  const text = await big;
  inv('report', { seen, bigLength: text.length, bigEnd: text.slice(-4) });
}
// A page whose call is still waiting is replaced; the new page's first call has the same number.
async function replaced() {
  if (params.get('second') !== '1') {
    inv('hold');
    await inv('echo', 0);
    location.replace('/index.html?run=replaced&second=1');
    return;
  }
  const first = await inv('first');
  inv('report', { first });
}
if (params.get('run') === 'held') heldCall();
if (params.get('run') === 'order') inOrder();
if (params.get('run') === 'replaced') replaced();
if (params.get('run') === 'work') workForTheEnd(Number(params.get('ms')));
if (params.get('run') === 'ready') inv('ready');
)JS";

// Records what the page asks and answers it: "hold" waits until "release".
class PageHost : public WindowHost {
 public:
  void on_page_call(const std::string&, bool, Json message, Responder responder) override {
    const std::string cmd = message.value("cmd", "");
    calls.push_back(cmd);
    if (cmd == "hold") {
      held = std::move(responder);
      return;
    }
    if (cmd == "release") held.resolve(7);
    if (cmd == "seq") return sequence.push_back(std::move(responder));
    if (cmd == "big") return on_big(std::move(responder));
    if (cmd == "first") {
      // The replaced page's answer goes first: it must not settle the new page's call.
      held.resolve("old");
      return responder.resolve("new");
    }
    if (cmd == "report") report = message["args"];
    if (cmd == "echo") return responder.resolve(message["args"]);
    responder.resolve(nullptr);
  }
  bool on_window_event(const std::string&, WindowEvent event) override {
    if (event == WindowEvent::page_terminated) ++terminated;
    return false;
  }
  void on_page_reset(const std::string&) override { ++resets; }
  void on_external_navigation(const std::string&, const std::string&) override {}

  bool called(const std::string& cmd) const { return std::find(calls.begin(), calls.end(), cmd) != calls.end(); }

  std::function<void(Responder)> on_big;
  std::vector<std::string> calls;
  std::vector<Responder> sequence;
  Responder held;
  Json report;
  int terminated = 0;
  int resets = 0;
};

// The newest WebKit web process this test process started.
pid_t newest_web_process() {
  pid_t found = 0;
  unsigned long long newest = 0;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (text.substr(open + 1, close - open - 1) != "WebKitWebProces") continue;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (fields >> field) f.push_back(field);
    // After the name: state, ppid, ... start time is the 20th.
    if (f.size() < 20 || std::atoi(f[1].c_str()) != getpid()) continue;
    const unsigned long long started = std::stoull(f[19]);
    if (started >= newest) newest = started, found = pid;
  }
  if (proc) closedir(proc);
  return found;
}

class GtkPage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "run under scripts/with-xvfb.sh";
    platform_ = make_gtk_platform();
    PlatformOptions options;
    options.data_dir = ::testing::TempDir() + "gtk-page";
    options.host = &host_;
    options.assets = [](const std::string& path) {
      return std::optional<Asset>(path == "/page.js" ? Asset{"text/javascript", kScript} : Asset{"text/html", kPage});
    };
    ASSERT_TRUE(platform_->init(options));
  }

  std::shared_ptr<Window> page(const std::string& query, const std::string& label = "page") {
    WindowOptions o;
    o.label = label;
    o.title = "page";
    o.url = "/index.html?" + query;
    o.size = {300, 200};
    o.visible = true;
    o.focus = false;
    auto w = platform_->create_window(o);
    EXPECT_TRUE(w) << (w ? "" : w.message());
    return w ? *w : nullptr;
  }

  // Serves the main loop until `done` holds or `bound` has passed; answers `done`.
  static bool serve_until(const std::function<bool()>& done, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
    }
    return done();
  }

  PageHost host_;
  std::unique_ptr<Platform> platform_;
};

// WebKit drops the script context a message arrived in once it has been unused for 10 s and makes
// a new one for later messages. A call answered after that, beside the newer context, must not take
// WebKit's script engine down with it, nor any call after it.
TEST_F(GtkPage, ACallHeldPastTheWebViewsReleaseOfItsScriptContextIsAnsweredAndSoAreTheCallsAfterIt) {
  auto w = page("run=held&quiet=11500");
  ASSERT_TRUE(w);
  ASSERT_TRUE(serve_until([&] { return !host_.report.is_null(); }, 180s)) << host_.calls.size();
  Json want = Json::array();
  for (int n = 0; n < 80; ++n) want.push_back(n % 10);
  EXPECT_EQ(host_.report["answers"], want);
  EXPECT_EQ(host_.report["held"], 7);
  // And quiet once more, so the web view lets go of its newer contexts too.
  serve_until([] { return false; }, 12s);
  host_.report = nullptr;
  EXPECT_TRUE(w->close());
}

// Answers travel the road events take, so the page sees both in the order they were sent.
TEST_F(GtkPage, AnswersAndEventsArriveInTheOrderSentAndALargeAnswerCrossesWhole) {
  auto w = page("run=order");
  ASSERT_TRUE(w);
  std::string big(10 * 1024 * 1024, 'x');
  big.replace(big.size() - 4, 4, "end.");
  host_.on_big = [&](Responder responder) {
    for (std::size_t n = 0; n < host_.sequence.size(); ++n) {
      platform_->post([&, n] { w->deliver_event("tick", n, std::to_string(n)); });
      host_.sequence[n].resolve(static_cast<int>(n));
    }
    responder.resolve(big);
  };
  ASSERT_TRUE(serve_until([&] { return !host_.report.is_null(); }, 120s)) << host_.calls.size();
  Json want = Json::array();
  for (int n = 0; n < 20; ++n) want.push_back("e" + std::to_string(n)), want.push_back("a" + std::to_string(n));
  EXPECT_EQ(host_.report["seen"], want);
  EXPECT_EQ(host_.report["bigLength"], big.size());
  EXPECT_EQ(host_.report["bigEnd"], "end.");
  EXPECT_TRUE(w->close());
}

// A call of a page a load replaced is answered to nobody: not to the new page's call of the same number.
TEST_F(GtkPage, TheAnswerToAReplacedPagesCallSettlesNothingInThePageAfterIt) {
  auto w = page("run=replaced");
  ASSERT_TRUE(w);
  ASSERT_TRUE(serve_until([&] { return !host_.report.is_null(); }, 120s)) << host_.calls.size();
  EXPECT_EQ(host_.report["first"], "new");
  EXPECT_TRUE(w->close());
}

TEST_F(GtkPage, TheEndWaitsUntilThePageHasDoneItsWork) {
  test_support::LogCapture log("window_system");
  auto w = page("run=work&ms=1500");
  ASSERT_TRUE(w);
  ASSERT_TRUE(serve_until([&] { return host_.called("ready"); }, 60s));
  bool done = false;
  bool work_done_first = false;
  w->finish_page_work([&] {
    done = true;
    work_done_first = host_.called("work-done");
  });
  ASSERT_TRUE(serve_until([&] { return done; }, 60s));
  EXPECT_TRUE(work_done_first);
  EXPECT_EQ(log.text(), "");
}

// The session's end signals the whole process group: the pages' processes end with the program.
TEST_F(GtkPage, APageWhoseProcessEndsAtTheEndIsNotReloadedAndNoCrashIsLogged) {
  test_support::LogCapture log("window_system");
  auto w = page("run=work&ms=20000");
  ASSERT_TRUE(w);
  ASSERT_TRUE(serve_until([&] { return host_.called("ready"); }, 60s));
  bool done = false;
  w->finish_page_work([&] { done = true; });
  ASSERT_TRUE(serve_until([&] { return host_.called("work-started"); }, 60s));
  const int resets = host_.resets;
  const pid_t web = newest_web_process();
  ASSERT_GT(web, 0);
  ASSERT_EQ(kill(web, SIGTERM), 0);
  ASSERT_TRUE(serve_until([&] { return done && host_.terminated == 1; }, 60s));
  serve_until([] { return false; }, 2s);
  EXPECT_EQ(host_.resets, resets);
  EXPECT_EQ(log.text(), "a page did not finish its work before the end: its process ended\n");
}

// A web process left to end by itself once its program has gone runs its exit handlers while its
// compositor may still be compiling a shader, and crashes there: at its end the program ends the
// pages' processes itself, every window's.
TEST_F(GtkPage, ThePagesProcessesAreEndedWithTheProgram) {
  test_support::LogCapture log("window_system");
  auto first = page("run=ready", "dashboard");
  ASSERT_TRUE(serve_until([&] { return host_.calls.size() == 1; }, 60s));
  const pid_t first_process = newest_web_process();
  auto second = page("run=ready", "bar");
  ASSERT_TRUE(serve_until([&] { return host_.calls.size() == 2; }, 60s));
  const pid_t second_process = newest_web_process();
  ASSERT_GT(first_process, 0);
  ASSERT_NE(second_process, first_process);

  platform_->quit(0);
  // The loop is not served any more: nothing but the end may end them.
  auto running = [](pid_t web) {
    std::ifstream in("/proc/" + std::to_string(web) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
  };
  for (int i = 0; i < 500 && (running(first_process) || running(second_process)); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(running(first_process));
  EXPECT_FALSE(running(second_process));
  serve_until([] { return false; }, 1s);
  EXPECT_EQ(host_.terminated, 0) << "a page is reported crashed";
  EXPECT_EQ(log.text(), "");
}

}  // namespace
}  // namespace halvora::shell

namespace halvora::shell {
namespace {

// A task posted to a platform that ends before the loop runs it leaves nothing on the loop, which
// would otherwise run it against the platform gone (a test's platform, ended with a task pending,
// took the next test down).
TEST(GtkPlatformEnd, ATaskPostedBeforeTheEndLeavesNothingOnTheLoop) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "run under scripts/with-xvfb.sh";
  auto platform = make_gtk_platform();
  void* address = platform.get();
  bool ran = false;
  platform->post([&] { ran = true; });
  platform.reset();
  ASSERT_EQ(g_main_context_find_source_by_user_data(nullptr, address), nullptr);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace halvora::shell
