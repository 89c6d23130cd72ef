#pragma once
// Events for pages that are still starting. A page that is loading has not set up its
// listeners yet, so an event sent then (a shortcut pressed while the bar's page loads)
// would be lost; it is held instead and delivered, in the order sent, once the page
// listens to it.
//
// A page sets its listeners up one after another while it starts, and some of them
// (and some again, when a second part of the page replaces them) well after its first.
// So a window holds an event that no listener of its page takes from the moment its
// page starts (created, or reloaded) until `grace` after the page's first listen; what
// it does not listen to by then is its own choice, and what still waits is dropped.
// Held events are also dropped when a page that has listened reloads (they were for
// the old one) and when the window goes. At most `limit` events and `limit_bytes` of
// payload wait per window: beyond either the oldest go first.
//
// Not thread-safe: the shell keeps one on the main thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace halvora::shell {

struct HeldEvent {
  std::string name;
  std::uint64_t id = 0;
  std::string payload_json;
};

struct HeldEventLimits {
  std::size_t events = 64;
  // Recorded speech travels as events: a few of them, not a minute's worth.
  std::size_t bytes = 4 << 20;
  // Long enough for a page's later listeners on a busy machine.
  std::chrono::steady_clock::duration grace = std::chrono::seconds(10);
};

class HeldEvents {
 public:
  using Clock = std::chrono::steady_clock;

  using Limits = HeldEventLimits;

  explicit HeldEvents(Limits limits = {}, std::function<Clock::time_point()> now = Clock::now)
      : limits_(limits), now_(std::move(now)) {}

  // The window's page started loading (first load or a reload).
  void page_started(const std::string& window);
  // The window is gone: its held events with it.
  void forget(const std::string& window);

  // True when an event for `window` that no listener of its page takes is to be held.
  bool holding(const std::string& window);
  // True when events named `name` wait for `window`: a new one queues behind them.
  bool waiting(const std::string& window, const std::string& name);
  // Queues `event` for `window`; false (and nothing held) when the window is not holding
  // and no event of that name waits. `dropped`, if given, receives how many older events
  // went to keep the limits.
  bool hold(const std::string& window, HeldEvent event, std::size_t* dropped = nullptr);

  // The page of `window` listens to an event: the first listen starts its grace.
  void listened(const std::string& window);
  // Takes the events named `name` that wait for `window`, oldest first.
  std::vector<HeldEvent> take(const std::string& window, const std::string& name);

  std::size_t size(const std::string& window);

 private:
  struct Page {
    std::optional<Clock::time_point> first_listen;
    std::deque<HeldEvent> events;
    std::size_t bytes = 0;
    void drop_events() {
      events.clear();
      bytes = 0;
    }
  };
  // The page of `window`, its leftovers dropped once its grace is over; null if none.
  Page* page(const std::string& window);
  bool starting(const Page& page) const;

  Limits limits_;
  std::function<Clock::time_point()> now_;
  std::map<std::string, Page> pages_;
};

}  // namespace halvora::shell
