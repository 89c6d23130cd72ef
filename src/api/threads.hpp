#pragma once
// The client's own threads: network waits never hold the task runtime's workers,
// which audio and capture commands share.
#include <functional>

namespace halvora::api {

// Command requests (chat streams, transcriptions, lists).
void run_on_network_thread(std::function<void()> fn);
// Detached error reports and usage pings.
void run_on_background_thread(std::function<void()> fn);

}  // namespace halvora::api
