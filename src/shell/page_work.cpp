#include "shell/page_work.hpp"

#include <cstddef>
#include <memory>
#include <utility>

namespace halvora::shell {

namespace {

// The pages still working; the wait ends once, by the last page's answer or by the bound.
struct Wait {
  std::size_t working = 0;
  std::function<void()> done;  // emptied once called

  void end() {
    if (auto d = std::exchange(done, nullptr)) d();
  }
};

}  // namespace

void finish_page_work(const std::vector<std::shared_ptr<Window>>& windows, std::chrono::milliseconds bound,
                      const MainThreadTimer& timer, std::function<void()> done) {
  auto wait = std::make_shared<Wait>();
  wait->done = std::move(done);
  // Counted before any is asked: a page that answers at once must not end the wait for the rest.
  std::vector<std::shared_ptr<Window>> asked;
  for (const auto& window : windows)
    if (window) asked.push_back(window);
  wait->working = asked.size();
  if (asked.empty()) return wait->end();
  timer(bound, [wait] { wait->end(); });
  for (const auto& window : asked)
    window->finish_page_work([wait] {
      if (--wait->working == 0) wait->end();
    });
}

}  // namespace halvora::shell
