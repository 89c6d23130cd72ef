#pragma once
// Before the program ends, the pages finish the work they keep for later (an exchange whose answer
// is still coming, a conversation saved half a second after its last change); the wait is bounded,
// so a hung page cannot keep the program from ending.
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "shell/platform/window_system.hpp"

namespace halvora::shell {

// How long the end of the program waits for one page at most.
inline constexpr std::chrono::milliseconds kPageWorkWait{2000};

// Runs `fn` on the main thread after `delay`.
using MainThreadTimer = std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)>;

// Main thread. Asks the pages of `windows` to finish their work one after another, each page
// waited for until it has finished or `bound` has passed since it was asked, then calls `done`
// once, on the main thread. Pages that share a web process share its one thread: asked together,
// one page's long work (a busy loop, a great many works) would eat the others' time and keep
// their due saves from running; in turn, each has a whole bound of its own. So the end waits
// at most `bound` times the number of windows.
void finish_page_work(const std::vector<std::shared_ptr<Window>>& windows, std::chrono::milliseconds bound,
                      const MainThreadTimer& timer, std::function<void()> done);

}  // namespace halvora::shell
