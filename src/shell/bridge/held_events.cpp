/*
 * Queues events per window while its page starts up. `page_started` opens the holding period,
 * `listened` starts its countdown, and `take` hands out the waiting events of one name. No timer
 * runs: expired events are dropped when a later call reaches them through `page`.
 */
#include "shell/bridge/held_events.hpp"

#include <algorithm>

namespace halvora::shell {

void HeldEvents::page_started(const std::string& window) {
  Page& page = pages_[window];
  // A page that never listened left its events for the one now loading.
  if (page.first_listen) page.drop_events();
  page.first_listen.reset();
}

void HeldEvents::forget(const std::string& window) { pages_.erase(window); }

bool HeldEvents::starting(const Page& page) const {
  // Without a first listen there is no time limit. With a grace of 10 s, a page that first
  // listened at 0 s still holds at 9 s but not at 10 s.
  return !page.first_listen || now_() < *page.first_listen + limits_.grace;
}

HeldEvents::Page* HeldEvents::page(const std::string& window) {
  auto it = pages_.find(window);
  if (it == pages_.end()) return nullptr;
  Page& page = it->second;
  if (!starting(page)) page.drop_events();
  return &page;
}

bool HeldEvents::holding(const std::string& window) {
  const Page* p = page(window);
  return p && starting(*p);
}

bool HeldEvents::waiting(const std::string& window, const std::string& name) {
  const Page* p = page(window);
  return p && std::any_of(p->events.begin(), p->events.end(), [&](const HeldEvent& e) { return e.name == name; });
}

bool HeldEvents::hold(const std::string& window, HeldEvent event, std::size_t* dropped) {
  if (dropped) *dropped = 0;
  if (!holding(window) && !waiting(window, event.name)) return false;
  // The checks above found this window's entry, so `[]` does not create one here.
  Page& page = pages_[window];
  page.bytes += event.payload_json.size();
  page.events.push_back(std::move(event));
  // The byte limit spares the newest event: with 4 MiB allowed, a 5 MiB event arriving behind a 3
  // MiB one pushes that out and stays, alone.
  while (page.events.size() > limits_.events || (page.bytes > limits_.bytes && page.events.size() > 1)) {
    page.bytes -= page.events.front().payload_json.size();
    page.events.pop_front();
    if (dropped) ++*dropped;
  }
  return true;
}

void HeldEvents::listened(const std::string& window) {
  // Later listens leave the time alone, so they do not extend the grace.
  if (auto it = pages_.find(window); it != pages_.end() && !it->second.first_listen) it->second.first_listen = now_();
}

std::vector<HeldEvent> HeldEvents::take(const std::string& window, const std::string& name) {
  std::vector<HeldEvent> out;
  Page* p = page(window);
  if (!p) return out;
  for (auto e = p->events.begin(); e != p->events.end();) {
    if (e->name == name) {
      p->bytes -= e->payload_json.size();
      out.push_back(std::move(*e));
      e = p->events.erase(e);
    } else {
      ++e;
    }
  }
  return out;
}

std::size_t HeldEvents::size(const std::string& window) {
  const Page* p = page(window);
  return p ? p->events.size() : 0;
}

}  // namespace halvora::shell
