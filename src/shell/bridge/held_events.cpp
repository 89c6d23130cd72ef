#include "shell/bridge/held_events.hpp"

#include <algorithm>

namespace halvora::shell {

void HeldEvents::page_started(const std::string& window) {
  Page& page = pages_[window];
  // A page that never listened left its events for the one now loading.
  if (page.listened) {
    page.events.clear();
    page.bytes = 0;
  }
  page.listened = false;
}

void HeldEvents::forget(const std::string& window) { pages_.erase(window); }

bool HeldEvents::holding(const std::string& window) const {
  auto it = pages_.find(window);
  return it != pages_.end() && !it->second.listened;
}

bool HeldEvents::waiting(const std::string& window, const std::string& name) const {
  auto it = pages_.find(window);
  if (it == pages_.end()) return false;
  const auto& events = it->second.events;
  return std::any_of(events.begin(), events.end(), [&](const HeldEvent& e) { return e.name == name; });
}

bool HeldEvents::hold(const std::string& window, HeldEvent event, std::size_t* dropped) {
  if (dropped) *dropped = 0;
  if (!holding(window) && !waiting(window, event.name)) return false;
  Page& page = pages_[window];
  page.bytes += event.payload_json.size();
  page.events.push_back(std::move(event));
  while (page.events.size() > limit_ || (page.bytes > limit_bytes_ && page.events.size() > 1)) {
    page.bytes -= page.events.front().payload_json.size();
    page.events.pop_front();
    if (dropped) ++*dropped;
  }
  return true;
}

void HeldEvents::listened(const std::string& window) {
  if (auto it = pages_.find(window); it != pages_.end()) it->second.listened = true;
}

std::vector<HeldEvent> HeldEvents::take(const std::string& window, const std::string& name) {
  std::vector<HeldEvent> out;
  auto it = pages_.find(window);
  if (it == pages_.end()) return out;
  auto& events = it->second.events;
  for (auto e = events.begin(); e != events.end();) {
    if (e->name == name) {
      it->second.bytes -= e->payload_json.size();
      out.push_back(std::move(*e));
      e = events.erase(e);
    } else {
      ++e;
    }
  }
  return out;
}

std::size_t HeldEvents::size(const std::string& window) const {
  auto it = pages_.find(window);
  return it == pages_.end() ? 0 : it->second.events.size();
}

}  // namespace halvora::shell
