#include "shell/page_work.hpp"

#include <utility>

namespace halvora::shell {

std::function<void()> finish_page_work(const std::vector<std::shared_ptr<Window>>& windows,
                                       std::function<void()> done) {
  struct Wait {
    std::size_t left = 0;
    std::function<void()> done;  // emptied once called
    void finish() {
      if (auto d = std::exchange(done, nullptr)) d();
    }
  };
  auto wait = std::make_shared<Wait>();
  // One arrival more than the windows, made once all were asked: pages that answer at once
  // cannot end the wait before the last one was asked.
  wait->left = windows.size() + 1;
  wait->done = std::move(done);
  auto arrived = [wait] {
    if (--wait->left == 0) wait->finish();
  };
  for (const auto& w : windows) w->finish_page_work(arrived);
  arrived();
  return [wait] { wait->finish(); };
}

}  // namespace halvora::shell
