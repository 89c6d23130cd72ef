#include "capture/capture_commands.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "capture/geometry.hpp"
#include "capture/image_codec.hpp"
#include "capture/preview.hpp"
#include "capture/screen_capturer.hpp"
#include "shell/base64.hpp"
#include "shell/bridge/args.hpp"
#include "shell/log.hpp"

namespace halvora::capture {

namespace {

using shell::App;
using shell::Invoke;

constexpr auto kShowDelay = std::chrono::milliseconds(100);

std::string overlay_label(std::size_t index) { return std::string(kOverlayLabelPrefix) + std::to_string(index); }

// Main thread. Failures to destroy are of no interest: the window is going anyway.
void destroy_overlays(App& app) {
  for (const auto& w : app.windows())
    if (w->label().starts_with(kOverlayLabelPrefix)) (void)w->close();
}

// Main thread: the whole close. The selection ends before its windows go, so their
// destroy events find nothing left to end.
void close_selection(App& app, CaptureState& state) {
  state.session->end();
  destroy_overlays(app);
  {
    std::lock_guard lock(*state.images_mutex);
    state.images->clear();
  }
  state.backdrops->clear();
  app.emit_via("main", "capture-closed", nullptr);
}

// Main thread. A selection whose windows are all gone by another road (the window
// manager closed them, their pages died) ends as if the user had cancelled it.
void watch_selection_window(App& app, const std::string& label) {
  std::weak_ptr<shell::AppCore> weak = app.core();
  app.on_window_event(label, [weak, label](shell::WindowEvent event) {
    auto core = weak.lock();
    if (!core) return false;
    App app(core);
    if (event == shell::WindowEvent::page_terminated) {
      // A dead page cannot end its selection, and its window would still cover the monitor.
      app.run_on_main([app, label] {
        if (auto w = app.window(label)) (void)w->close();
      });
    } else if (event == shell::WindowEvent::destroyed) {
      auto& state = app.state<CaptureState>();
      if (state.session->window_gone(label)) {
        {
          std::lock_guard lock(*state.images_mutex);
          state.images->clear();
        }
        state.backdrops->clear();
        app.emit_via("main", "capture-closed", nullptr);
      }
    }
    return false;
  });
}

shell::WindowOptions selection_window_options(std::size_t index, const OverlayGeometry& g, std::uint64_t generation) {
  shell::WindowOptions o;
  o.label = overlay_label(index);
  // The page finds the frozen picture of its monitor at this path of the app origin.
  o.url = "/index.html?backdrop=" + Backdrops::path(generation, static_cast<std::uint32_t>(index));
  o.title = "Screen Capture";
  o.size = {g.width, g.height};
  o.position = g.position;
  o.visible = false;
  o.focus = true;
  // Its page may still be loading when the window appears; an Escape then must not be lost.
  o.keys_wait_for_page = true;
  o.decorations = false;
  o.transparent = true;
  o.always_on_top = true;
  o.skip_taskbar = true;
  o.resizable = false;
  o.minimizable = false;
  o.maximizable = false;
  o.closable = false;
  o.shadow = false;
  return o;
}

void serve_backdrops(App& app, const std::shared_ptr<Backdrops>& backdrops) {
  app.set_asset_route(
      "/capture/",
      [weak = std::weak_ptr<Backdrops>(backdrops)](const std::string& path) -> std::optional<shell::Asset> {
        auto b = weak.lock();
        if (!b) return std::nullopt;
        auto key = Backdrops::parse_path(path);
        if (!key) return std::nullopt;
        auto png = b->find(key->first, key->second);
        if (!png) return std::nullopt;
        return shell::Asset{"image/png", *png};
      });
}

struct Shot {
  std::string png;
  std::string preview;  // empty unless asked for
};

// Encodings split their work on the runtime's blocking pool.
PartRunner blocking_parts(App& app) {
  return [runtime = &app.runtime()](unsigned count, const std::function<void(unsigned)>& part) {
    runtime->run_parts(count, part);
  };
}

// The blocking part of capture_to_base64 and capture_to_held: the PNG, and the preview.
Result<Shot> capture_monitor_under(ScreenCapturer& capturer, const ScreenRect& window, bool with_preview,
                                   const PartRunner& parts) {
  auto monitors = capturer.monitors();
  if (!monitors) return make_error("Failed to get monitors: " + monitors.message());
  if (monitors->empty()) return make_error("No monitors found");
  auto target = choose_target_monitor(window, *monitors);
  if (!target || *target >= monitors->size()) return make_error("Failed to determine target monitor");
  auto image = capturer.capture((*monitors)[*target]);
  if (!image) return make_error("Failed to capture image: " + image.message());
  // The preview is made beside the whole picture's encoding, which takes longer.
  Result<std::string> png = make_error("not encoded");
  Result<std::string> small = make_error("not encoded");
  const std::function<void(unsigned)> encode = [&](unsigned i) {
    if (i == 0)
      png = encode_png(*image, kScreenshotPng, parts);
    else
      small = encode_png(shrink_to_fit(*image), kScreenshotPng, parts);
  };
  if (with_preview)
    parts(2, encode);
  else
    encode(0);
  Shot shot;
  if (with_preview && small) shot.preview = std::move(*small);
  capturer.recycle(std::move(*image));
  if (!png) return make_error("Failed to encode to PNG: " + png.message());
  shot.png = std::move(*png);
  return shot;
}

}  // namespace

void warm_capture_on_focus(App& app, const std::string& label) {
  auto once = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<shell::AppCore> weak = app.core();
  app.on_window_event(label, [weak, once](shell::WindowEvent event) {
    if (event != shell::WindowEvent::focused || once->exchange(true)) return false;
    auto core = weak.lock();
    if (!core) return false;
    App app(core);
    auto capturer = app.state<CaptureState>().capturer;
    app.runtime().spawn_blocking([capturer] {
      auto monitors = capturer->monitors();
      if (!monitors || monitors->empty()) return;
      const auto primary = std::find_if(monitors->begin(), monitors->end(), [](const auto& m) { return m.primary; });
      auto image = capturer->capture(primary == monitors->end() ? monitors->front() : *primary);
      if (image) capturer->recycle(std::move(*image));
    });
    return false;
  });
}

Status start_screen_capture(App& app) {
  auto& state = app.state<CaptureState>();
  std::lock_guard one_start(*state.start_mutex);
  auto monitors = state.capturer->monitors();
  if (!monitors) return make_error("Failed to get monitors: " + monitors.message());
  if (monitors->empty()) return make_error("No monitors found");
  auto layout = app.run_on_main_and_wait([&app] { return app.platform().monitors(); });
  if (!layout) return make_error("Failed to get monitor layout: " + layout.message());
  if (layout->size() != monitors->size())
    shell::module_log("capture").warn(
        "Monitor count mismatch between capture ({}) and layout ({}); falling back to capture dimensions",
        monitors->size(), layout->size());

  // The earlier selection ends and the new one begins in one step of the main thread,
  // where crops and closes end theirs too.
  const std::uint64_t selection = app.run_on_main_and_wait([&app, &state] {
    if (state.session->under_way()) {
      close_selection(app, state);
      // The new pictures must not show the old selection windows.
      app.platform().sync_display();
    }
    return state.session->begin();
  });
  auto give_up = [&app, &state, selection] {
    app.run_on_main_and_wait([&state, selection] { (void)state.session->finish(selection); });
  };

  std::map<std::uint32_t, CapturedImage> pictures;
  for (std::size_t i = 0; i < monitors->size(); ++i) {
    auto image = state.capturer->capture((*monitors)[i]);
    if (!image) {
      give_up();
      return make_error("Failed to capture monitor " + std::to_string(i) + ": " + image.message());
    }
    pictures.emplace(static_cast<std::uint32_t>(i), std::move(*image));
  }
  std::map<std::uint32_t, std::shared_ptr<const std::string>> frozen;
  for (const auto& [i, image] : pictures) {
    auto png = encode_png(image, kBackdropPng, blocking_parts(app));
    if (png)
      frozen.emplace(i, std::make_shared<const std::string>(std::move(*png)));
    else
      shell::module_log("capture").warn("no backdrop for monitor {}: {}", i, png.message());
  }
  // A selection closed while its pictures were taken stays closed.
  std::uint64_t generation = 0;
  const bool current = app.run_on_main_and_wait([&] {
    if (!state.session->is_current(selection)) return false;
    {
      std::lock_guard lock(*state.images_mutex);
      *state.images = std::move(pictures);
      state.images_selection = selection;
    }
    generation = state.backdrops->replace(std::move(frozen));
    serve_backdrops(app, state.backdrops);
    destroy_overlays(app);  // whatever is left of an earlier selection
    return true;
  });
  if (!current) return ok();

  std::optional<std::size_t> primary;
  for (std::size_t i = 0; i < monitors->size(); ++i) {
    const CaptureMonitor& monitor = (*monitors)[i];
    if (monitor.primary && !primary) primary = i;
    const auto geometry = overlay_geometry(monitor, i < layout->size() ? &(*layout)[i] : nullptr);
    const auto options = selection_window_options(i, geometry, generation);
    Result<bool> created = app.run_on_main_and_wait([&app, &state, &options, selection]() -> Result<bool> {
      if (!state.session->is_current(selection)) return false;
      auto w = app.create_window(options);
      if (!w) return w.error();
      state.session->window_opened(selection, options.label);
      watch_selection_window(app, options.label);
      return true;
    });
    if (!created) {
      give_up();
      return make_error("Failed to create overlay window " + std::to_string(i) + ": " + created.message());
    }
    if (!*created) return ok();  // the selection ended while its windows were opening
    std::this_thread::sleep_for(kShowDelay);
    const bool is_primary = monitor.primary;
    app.run_on_main_and_wait([&app, label = options.label, is_primary] {
      auto w = app.window(label);
      if (!w) return;
      (void)w->show();
      (void)w->set_always_on_top(true);
      if (!is_primary) return;
      (void)w->set_focus();
      // Where the desktop does not hand over the focus, the window at least asks for the eye.
      (void)w->request_user_attention();
    });
  }
  std::this_thread::sleep_for(kShowDelay);
  if (primary) {
    app.run_on_main_and_wait([&app, label = overlay_label(*primary)] {
      if (auto w = app.window(label)) (void)w->set_focus();
    });
  }
  return ok();
}

Result<std::string> capture_selected_area(App& app, const SelectionCoords& coords, std::uint32_t monitor_index) {
  auto& state = app.state<CaptureState>();
  std::string encoded;
  std::uint64_t selection = 0;
  {
    // Held through the encoding, so a close waits for a crop under way.
    std::lock_guard lock(*state.images_mutex);
    // A refused crop leaves the picture and the selection in place: the page lets the
    // user drag again.
    auto it = state.images->find(monitor_index);
    if (it == state.images->end())
      return make_error("No captured image found for monitor " + std::to_string(monitor_index));
    auto rect = clamp_selection(coords, it->second.width, it->second.height);
    if (!rect) return rect.error();
    auto png = encode_png(it->second, *rect, kScreenshotPng, blocking_parts(app));
    if (!png) return make_error("Failed to encode to PNG: " + png.message());
    encoded = shell::base64_encode(*png);
    state.images->clear();
    selection = state.images_selection;
  }
  // Ending the selection and closing its windows is one step of the main thread, so no
  // start can come between them; a selection begun meanwhile keeps its windows.
  app.run_on_main_and_wait([&app, &state, selection] {
    if (!state.session->finish(selection)) return;
    state.backdrops->clear();
    destroy_overlays(app);
  });
  app.emit("captured-selection", encoded);
  return encoded;
}

void close_overlay_window(App& app) {
  app.run_on_main_and_wait([&app] { close_selection(app, app.state<CaptureState>()); });
}

namespace {

// The monitor under the window: its PNG in base64, or (held) the PNG and its preview.
Result<Shot> capture_under_window(App& app, const std::string& window_label, bool held) {
  const WindowAnswers answers = app.run_on_main_and_wait([&app, &window_label] {
    WindowAnswers a;
    auto w = app.window(window_label);
    if (!w) {
      const Error gone = make_error("window not found");
      a.current_monitor = gone;
      a.outer_position = gone;
      a.outer_size = gone;
      a.primary_monitor = app.platform().primary_monitor();
      return a;
    }
    a.current_monitor = w->current_monitor();
    if (!a.current_monitor || !*a.current_monitor) a.primary_monitor = app.platform().primary_monitor();
    a.outer_position = w->outer_position();
    a.outer_size = w->outer_size();
    return a;
  });
  const ScreenRect rect = window_rect(answers);

  auto capturer = app.state<CaptureState>().capturer;
  auto promise = std::make_shared<std::promise<Result<Shot>>>();
  auto future = promise->get_future();
  app.runtime().spawn_blocking([capturer, rect, promise, held, parts = blocking_parts(app)] {
    try {
      auto shot = capture_monitor_under(*capturer, rect, held, parts);
      if (shot && !held) shot->png = shell::base64_encode(shot->png);
      promise->set_value(std::move(shot));
    } catch (const std::exception& e) {
      promise->set_value(make_error(std::string("Task panicked: ") + e.what()));
    } catch (...) {
      promise->set_value(make_error("Task panicked: unknown failure"));
    }
  });
  try {
    return future.get();
  } catch (const std::future_error& e) {
    // The pool dropped the job without running it (shutting down).
    return make_error(std::string("Task panicked: ") + e.what());
  }
}

}  // namespace

Result<std::string> capture_to_base64(App& app, const std::string& window_label) {
  auto shot = capture_under_window(app, window_label, false);
  if (!shot) return shot.error();
  return std::move(shot->png);
}

Result<Json> capture_to_held(App& app, const std::string& window_label) {
  auto shot = capture_under_window(app, window_label, true);
  if (!shot) return shot.error();
  // The size the page shows is that of the base64 text it would otherwise have held.
  const std::size_t base64_size = (shot->png.size() + 2) / 3 * 4;
  Json answer = Json::object();
  answer["id"] = app.held_images().put(std::move(shot->png), std::move(shot->preview));
  answer["size"] = base64_size;
  return answer;
}

void register_capture_commands(shell::CommandSet& commands) {
  commands.add("start_screen_capture", shell::CommandKind::async,
               [](Invoke& inv, App& app) {
                 if (!app.take_user_activation()) return inv.responder.reject(kCaptureNeedsUserAction);
                 inv.responder.answer(start_screen_capture(app));
               });
  commands.add("capture_selected_area", shell::CommandKind::async, [](Invoke& inv, App& app) {
    shell::Args args(inv);
    auto coords = args.required<SelectionCoords>("coords");
    if (!coords) return inv.responder.reject(coords.message());
    auto index = args.required<std::uint32_t>("monitorIndex");
    if (!index) return inv.responder.reject(index.message());
    auto image = capture_selected_area(app, *coords, *index);
    if (!image) return inv.responder.reject(image.message());
    inv.responder.resolve(std::move(*image));
  });
  commands.add("close_overlay_window", shell::CommandKind::sync, [](Invoke& inv, App& app) {
    close_overlay_window(app);
    inv.responder.resolve(nullptr);
  });
  commands.add("capture_to_base64", shell::CommandKind::async, [](Invoke& inv, App& app) {
    auto image = capture_to_base64(app, inv.window_label);
    if (!image) return inv.responder.reject(image.message());
    inv.responder.resolve(std::move(*image));
  });
  commands.add("capture_to_held", shell::CommandKind::async, [](Invoke& inv, App& app) {
    auto shot = capture_to_held(app, inv.window_label);
    if (!shot) return inv.responder.reject(shot.message());
    inv.responder.resolve(std::move(*shot));
  });
  commands.add("release_held_image", shell::CommandKind::sync, [](Invoke& inv, App& app) {
    auto id = shell::Args(inv).required<std::string>("id");
    if (!id) return inv.responder.reject(id.message());
    app.held_images().release(*id);
    inv.responder.resolve(nullptr);
  });
}

}  // namespace halvora::capture
