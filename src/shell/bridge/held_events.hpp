#pragma once
// Events for pages that are still starting. A page that is loading has not set up its
// listeners yet, so an event sent then (a shortcut pressed while the bar's page loads)
// would be lost; it is held instead and delivered, in the order sent, once the page
// listens to it.
//
// A window holds from the moment its page starts (created, or reloaded) until the page
// listens to its first event: events sent after that which it does not listen to are
// its own choice. Events already held wait for their own listener, since a page sets
// its listeners up one after another; they are dropped when a page that has listened
// reloads (they were for the old one) and when the window goes. At most `limit` events
// and `limit_bytes` of payload wait per window: beyond either the oldest go first.
//
// Not thread-safe: the shell keeps one on the main thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace halvora::shell {

struct HeldEvent {
  std::string name;
  std::uint64_t id = 0;
  std::string payload_json;
};

class HeldEvents {
 public:
  static constexpr std::size_t kDefaultLimit = 64;
  // Recorded speech travels as events: a few of them, not a minute's worth.
  static constexpr std::size_t kDefaultLimitBytes = 4 << 20;
  explicit HeldEvents(std::size_t limit = kDefaultLimit, std::size_t limit_bytes = kDefaultLimitBytes)
      : limit_(limit), limit_bytes_(limit_bytes) {}

  // The window's page started loading (first load or a reload).
  void page_started(const std::string& window);
  // The window is gone: its held events with it.
  void forget(const std::string& window);

  // True when an event for `window` that no listener of its page takes is to be held.
  bool holding(const std::string& window) const;
  // True when events named `name` wait for `window`: a new one queues behind them.
  bool waiting(const std::string& window, const std::string& name) const;
  // Queues `event` for `window`; false (and nothing held) when the window is not holding
  // and no event of that name waits. `dropped`, if given, receives how many older events
  // went to keep the limits.
  bool hold(const std::string& window, HeldEvent event, std::size_t* dropped = nullptr);

  // The page of `window` listens to `name`: it no longer holds new events.
  void listened(const std::string& window);
  // Takes the events named `name` that wait for `window`, oldest first.
  std::vector<HeldEvent> take(const std::string& window, const std::string& name);

  std::size_t size(const std::string& window) const;

 private:
  struct Page {
    bool listened = false;
    std::deque<HeldEvent> events;
    std::size_t bytes = 0;
  };
  std::size_t limit_;
  std::size_t limit_bytes_;
  std::map<std::string, Page> pages_;
};

}  // namespace halvora::shell
