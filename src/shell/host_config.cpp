/*
 * Turns the host configuration's JSON into typed options. Product name, version, identifier, the
 * window list and each window's label are required; the JSON library throws when one is missing or
 * has the wrong type, and the catch blocks turn that into an error result. The first window that
 * fails ends the whole parse.
 */
#include "shell/host_config.hpp"

namespace halvora::shell {

namespace {
// An absent or null key leaves the default in `out`; a value of the wrong type throws to the
// caller's catch.
template <class T>
void read(const Json& j, const char* key, T& out) {
  if (auto it = j.find(key); it != j.end() && !it->is_null()) out = it->get<T>();
}
}  // namespace

Result<WindowOptions> parse_window_options(const Json& w) {
  WindowOptions o;
  try {
    o.label = w.at("label").get<std::string>();
    read(w, "url", o.url);
    read(w, "title", o.title);
    read(w, "width", o.size.width);
    read(w, "height", o.size.height);
    // One bound without the other is ignored. Unlike in read, a null here is an error, because
    // converting it to a number throws.
    if (w.contains("minWidth") && w.contains("minHeight"))
      o.min_size = LogicalSize{w["minWidth"].get<double>(), w["minHeight"].get<double>()};
    if (w.contains("x") && w.contains("y"))
      o.position = PhysicalPosition{w["x"].get<std::int32_t>(), w["y"].get<std::int32_t>()};
    read(w, "center", o.center);
    read(w, "visible", o.visible);
    read(w, "focus", o.focus);
    read(w, "focusable", o.focusable);
    read(w, "decorations", o.decorations);
    read(w, "transparent", o.transparent);
    read(w, "resizable", o.resizable);
    read(w, "skipTaskbar", o.skip_taskbar);
    read(w, "alwaysOnTop", o.always_on_top);
    read(w, "visibleOnAllWorkspaces", o.visible_on_all_workspaces);
    read(w, "contentProtected", o.content_protected);
    read(w, "shadow", o.shadow);
    read(w, "maximizable", o.maximizable);
    read(w, "minimizable", o.minimizable);
    read(w, "closable", o.closable);
    read(w, "microphone", o.microphone);
  } catch (const std::exception& e) {
    return make_error(std::string("window: ") + e.what());
  }
  // The empty case must be settled before front() is called. "index.html" becomes "/", and
  // "settings.html" becomes "/settings.html".
  if (o.url.empty() || o.url == "index.html") o.url = "/";
  if (o.url.front() != '/') o.url = "/" + o.url;
  return o;
}

Result<HostConfig> parse_host_config(const Json& d) {
  HostConfig c;
  try {
    c.product_name = d.at("productName").get<std::string>();
    c.version = d.at("version").get<std::string>();
    c.identifier = d.at("identifier").get<std::string>();
    for (const auto& w : d.at("app").at("windows")) {
      auto o = parse_window_options(w);
      if (!o) return o.error();
      c.windows.push_back(std::move(*o));
    }
    if (d.contains("plugins")) c.plugins = d["plugins"];
  } catch (const std::exception& e) {
    return make_error(std::string("host configuration: ") + e.what());
  }
  return c;
}

}  // namespace halvora::shell
