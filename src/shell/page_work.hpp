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

// How long the end of the program waits for the pages at most.
inline constexpr std::chrono::milliseconds kPageWorkWait{2000};

// Runs `fn` on the main thread after `delay`.
using MainThreadTimer = std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)>;

// Main thread. Asks the pages of `windows` to finish their work all at once, then calls `done`
// once, on the main thread: when every page has finished or `bound` has passed since they were
// asked, whichever comes first. Each page runs in a web process of its own, so one page's long
// work does not eat the time of another's due save; the end waits `bound` at most.
void finish_page_work(const std::vector<std::shared_ptr<Window>>& windows, std::chrono::milliseconds bound,
                      const MainThreadTimer& timer, std::function<void()> done);

}  // namespace halvora::shell
