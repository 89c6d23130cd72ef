#pragma once
// Before the program ends, the pages finish the work they keep for later (a conversation saved
// half a second after its last change); the wait is bounded, so a hung page cannot keep the
// program from ending.
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "shell/platform/window_system.hpp"

namespace halvora::shell {

// How long the end of the program waits for the pages at most.
inline constexpr std::chrono::milliseconds kPageWorkWait{2000};

// Main thread. Asks the page of every window in `windows` to finish its work and calls `done`
// once all of them have. Answers a function that calls `done` at once unless it has run: the
// caller's end of the wait. `done` runs once, on the main thread.
std::function<void()> finish_page_work(const std::vector<std::shared_ptr<Window>>& windows, std::function<void()> done);

}  // namespace halvora::shell
