// "plugin:window": the window queries the pages use and start_dragging for drag
// regions. Commands that change a window are not offered: pages change windows
// through the application's own commands, and the one action here moves only the
// calling window.
#include <functional>

#include "shell/app.hpp"
#include "shell/bridge/args.hpp"
#include "shell/bridge/grants.hpp"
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

// A query of one window: the one `label` names, the calling window without it.
using WindowQuery = std::function<void(Window&, Responder&)>;

CommandBody on_window(WindowQuery query) {
  return [query = std::move(query)](Invoke& invoke, App& app) {
    auto& r = invoke.responder;
    auto label = Args(invoke).optional<std::string>("label");
    if (!label) return r.reject(label.message());
    const std::string target = label->value_or(invoke.window_label);
    auto window = app.window(target);
    if (!window) return r.reject("Window not found: " + target);
    query(*window, r);
  };
}

void monitor_from_point(Invoke& invoke, App& app) {
  auto& r = invoke.responder;
  Args args(invoke);
  auto x = args.required<double>("x");
  if (!x) return r.reject(x.message());
  auto y = args.required<double>("y");
  if (!y) return r.reject(y.message());
  auto list = app.platform().monitors();
  if (!list) return r.reject(list.message());
  for (const auto& m : *list) {
    if (*x >= m.position.x && *x < m.position.x + static_cast<double>(m.size.width) && *y >= m.position.y &&
        *y < m.position.y + static_cast<double>(m.size.height))
      return r.resolve(monitor_json(m));
  }
  r.resolve(nullptr);
}

// A page drags its own window only: naming another one is refused as the grants refuse
// a command, so the dashboard cannot move the bar from under the user's pointer.
void start_dragging(Invoke& invoke, App& app) {
  auto& r = invoke.responder;
  auto label = Args(invoke).optional<std::string>("label");
  if (!label) return r.reject(label.message());
  if (*label && **label != invoke.window_label) return r.reject(not_allowed_message(invoke.name, invoke.window_label));
  auto window = app.window(invoke.window_label);
  if (!window) return r.reject("Window not found: " + invoke.window_label);
  r.answer(window->start_dragging());
}

// Granted commands it does not declare (the ones that change a window, theme, ...)
// are refused as not available.
class WindowPlugin final : public Plugin {
 public:
  WindowPlugin() {
    auto identity = [](const auto& v) { return Json(v); };
    // Queries that need no window.
    declare("get_all_windows", [](Invoke& invoke, App& app) {
      Json labels = Json::array();
      for (const auto& w : app.windows()) labels.push_back(w->label());
      invoke.responder.resolve(std::move(labels));
    });
    declare("primary_monitor", [](Invoke& invoke, App& app) {
      answer_with(invoke.responder, app.platform().primary_monitor(), [](const auto& m) { return monitor_json(m); });
    });
    declare("available_monitors", [](Invoke& invoke, App& app) {
      answer_with(invoke.responder, app.platform().monitors(), [](const std::vector<Monitor>& list) {
        Json out = Json::array();
        for (const auto& m : list) out.push_back(monitor_json(m));
        return out;
      });
    });
    declare("cursor_position", [](Invoke& invoke, App& app) {
      answer_with(invoke.responder, app.platform().cursor_position(), position_json);
    });
    declare("monitor_from_point", monitor_from_point);

    declare("scale_factor", on_window([=](Window& w, Responder& r) { answer_with(r, w.scale_factor(), identity); }));
    declare("inner_position",
            on_window([](Window& w, Responder& r) { answer_with(r, w.inner_position(), position_json); }));
    declare("outer_position",
            on_window([](Window& w, Responder& r) { answer_with(r, w.outer_position(), position_json); }));
    declare("inner_size", on_window([](Window& w, Responder& r) { answer_with(r, w.inner_size(), size_json); }));
    declare("outer_size", on_window([](Window& w, Responder& r) { answer_with(r, w.outer_size(), size_json); }));
    declare("is_visible", on_window([=](Window& w, Responder& r) { answer_with(r, w.is_visible(), identity); }));
    declare("is_focused", on_window([=](Window& w, Responder& r) { answer_with(r, w.is_focused(), identity); }));
    declare("is_decorated", on_window([=](Window& w, Responder& r) { answer_with(r, w.is_decorated(), identity); }));
    declare("is_resizable", on_window([=](Window& w, Responder& r) { answer_with(r, w.is_resizable(), identity); }));
    declare("is_always_on_top",
            on_window([=](Window& w, Responder& r) { answer_with(r, w.is_always_on_top(), identity); }));
    // No window of ours is ever disabled.
    declare("is_enabled", on_window([](Window&, Responder& r) { r.resolve(true); }));
    declare("title", on_window([=](Window& w, Responder& r) { answer_with(r, w.title(), identity); }));
    declare("current_monitor", on_window([](Window& w, Responder& r) {
              answer_with(r, w.current_monitor(), [](const auto& m) { return monitor_json(m); });
            }));
    declare("start_dragging", start_dragging);
  }
  std::string name() const override { return "window"; }
};

}  // namespace

std::unique_ptr<Plugin> make_window_plugin() { return std::make_unique<WindowPlugin>(); }

}  // namespace halvora::shell::plugins
