// "plugin:window": the window queries the pages use and start_dragging for drag
// regions. Commands that change a window are not offered: pages change windows
// through the application's own commands.
#include <functional>
#include <map>

#include "shell/app.hpp"
#include "shell/bridge/args.hpp"
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {
namespace {

Json position_json(PhysicalPosition p) { return Json{{"x", p.x}, {"y", p.y}}; }
Json size_json(PhysicalSize s) { return Json{{"width", s.width}, {"height", s.height}}; }

Json monitor_json(const Monitor& m) {
  Json out = Json::object();
  out["name"] = m.name;
  out["position"] = position_json(m.position);
  out["size"] = size_json(m.size);
  out["scaleFactor"] = m.scale_factor;
  return out;
}

Json monitor_json(const std::optional<Monitor>& m) { return m ? monitor_json(*m) : Json(nullptr); }

template <class T, class F>
void answer_with(Responder& responder, const Result<T>& r, F&& to_json) {
  if (!r)
    responder.reject(r.message());
  else
    responder.resolve(to_json(*r));
}

class WindowPlugin final : public Plugin {
 public:
  std::string name() const override { return "window"; }

  bool handle(const std::string& command, Invoke& invoke, App& app) override {
    auto& r = invoke.responder;
    auto identity = [](const auto& v) { return Json(v); };
    Platform& platform = app.platform();

    // Queries that need no window.
    if (command == "get_all_windows") {
      Json labels = Json::array();
      for (const auto& w : app.windows()) labels.push_back(w->label());
      r.resolve(std::move(labels));
      return true;
    }
    if (command == "primary_monitor") {
      answer_with(r, platform.primary_monitor(), [](const auto& m) { return monitor_json(m); });
      return true;
    }
    if (command == "available_monitors") {
      answer_with(r, platform.monitors(), [](const std::vector<Monitor>& list) {
        Json out = Json::array();
        for (const auto& m : list) out.push_back(monitor_json(m));
        return out;
      });
      return true;
    }
    if (command == "cursor_position") {
      answer_with(r, platform.cursor_position(), position_json);
      return true;
    }
    if (command == "monitor_from_point") {
      Args args(invoke);
      auto x = args.required<double>("x");
      if (!x) return r.reject(x.message()), true;
      auto y = args.required<double>("y");
      if (!y) return r.reject(y.message()), true;
      auto list = platform.monitors();
      if (!list) return r.reject(list.message()), true;
      for (const auto& m : *list) {
        if (*x >= m.position.x && *x < m.position.x + static_cast<double>(m.size.width) && *y >= m.position.y &&
            *y < m.position.y + static_cast<double>(m.size.height))
          return r.resolve(monitor_json(m)), true;
      }
      r.resolve(nullptr);
      return true;
    }

    using Query = std::function<void(Window&, Responder&)>;
    static const std::map<std::string, Query> queries = {
        {"scale_factor", [=](Window& w, Responder& r) { answer_with(r, w.scale_factor(), identity); }},
        {"inner_position", [](Window& w, Responder& r) { answer_with(r, w.inner_position(), position_json); }},
        {"outer_position", [](Window& w, Responder& r) { answer_with(r, w.outer_position(), position_json); }},
        {"inner_size", [](Window& w, Responder& r) { answer_with(r, w.inner_size(), size_json); }},
        {"outer_size", [](Window& w, Responder& r) { answer_with(r, w.outer_size(), size_json); }},
        {"is_visible", [=](Window& w, Responder& r) { answer_with(r, w.is_visible(), identity); }},
        {"is_focused", [=](Window& w, Responder& r) { answer_with(r, w.is_focused(), identity); }},
        {"is_decorated", [=](Window& w, Responder& r) { answer_with(r, w.is_decorated(), identity); }},
        {"is_resizable", [=](Window& w, Responder& r) { answer_with(r, w.is_resizable(), identity); }},
        {"is_always_on_top", [=](Window& w, Responder& r) { answer_with(r, w.is_always_on_top(), identity); }},
        {"is_enabled", [](Window&, Responder& r) { r.resolve(true); }},  // no window of ours is ever disabled
        {"title", [=](Window& w, Responder& r) { answer_with(r, w.title(), identity); }},
        {"current_monitor",
         [](Window& w, Responder& r) {
           answer_with(r, w.current_monitor(), [](const auto& m) { return monitor_json(m); });
         }},
        {"start_dragging", [](Window& w, Responder& r) { r.answer(w.start_dragging()); }},
    };
    auto it = queries.find(command);
    if (it == queries.end()) return false;  // granted but not offered: refused as not available

    auto label = Args(invoke).optional<std::string>("label");
    if (!label) return r.reject(label.message()), true;
    const std::string target = label->value_or(invoke.window_label);
    auto window = app.window(target);
    if (!window) return r.reject("Window not found: " + target), true;
    it->second(*window, r);
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_window_plugin() { return std::make_unique<WindowPlugin>(); }

}  // namespace halvora::shell::plugins
