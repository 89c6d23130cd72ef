#include "shell/page_work.hpp"

#include <cstddef>
#include <memory>
#include <utility>

namespace halvora::shell {

namespace {

// The pages still to ask and the current turn, which ends once: by the page's answer or by its
// bound, whichever comes first.
struct Turns : std::enable_shared_from_this<Turns> {
  std::vector<std::weak_ptr<Window>> windows;
  std::chrono::milliseconds bound{};
  MainThreadTimer timer;
  std::function<void()> done;  // emptied once called
  std::size_t next = 0;        // the window to ask next
  std::size_t turn = 0;        // counts the turns ended

  void ask_next() {
    while (next < windows.size()) {
      auto window = windows[next++].lock();
      if (!window) continue;  // closed meanwhile: it has nothing left to finish
      auto over = [self = shared_from_this(), mine = turn] {
        if (self->turn != mine) return;
        ++self->turn;
        self->ask_next();
      };
      timer(bound, over);
      window->finish_page_work(std::move(over));
      return;
    }
    if (auto d = std::exchange(done, nullptr)) d();
  }
};

}  // namespace

void finish_page_work(const std::vector<std::shared_ptr<Window>>& windows, std::chrono::milliseconds bound,
                      const MainThreadTimer& timer, std::function<void()> done) {
  auto turns = std::make_shared<Turns>();
  turns->windows.assign(windows.begin(), windows.end());
  turns->bound = bound;
  turns->timer = timer;
  turns->done = std::move(done);
  turns->ask_next();
}

}  // namespace halvora::shell
