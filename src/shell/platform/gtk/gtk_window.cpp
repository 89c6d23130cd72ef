#include "shell/platform/gtk/gtk_window.hpp"

#include <utility>

#include "shell/json_depth.hpp"
#include "shell/log.hpp"
#include "shell/platform/gtk/app_scheme.hpp"
#include "shell/platform/gtk/bridge_script.hpp"
#include "shell/platform/gtk/page_media.hpp"
#include "shell/platform/gtk/view_box.hpp"

namespace halvora::shell::gtk {

namespace {

// GVariant strings must be UTF-8; the text is kept as far as it is, with U+FFFD for the rest.
GVariant* utf8_variant(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return g_variant_new_string(text.c_str());
  GPtr<char> valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return g_variant_new_string(valid.get());
}

// Runs `body` in the page with the builder's entries as its arguments, and asks for no result.
// Every value the page gets from the program goes this way, as plain strings and numbers: the
// program makes no script value of its own (a second script engine on the main thread beside
// WebKit's, each with its own string table, corrupted the heap) and keeps none of WebKit's.
void call_page_function(WebKitWebView* view, const char* body, GVariantBuilder* arguments) {
  // WebKit does not take the floating reference of the arguments: left floating, every call's
  // arguments (its whole answer or payload) stayed in memory for the rest of the run.
  GVariant* owned = g_variant_ref_sink(g_variant_builder_end(arguments));
  webkit_web_view_call_async_javascript_function(view, body, -1, owned, nullptr, nullptr, nullptr, nullptr, nullptr);
  g_variant_unref(owned);
}

}  // namespace

GtkWindowImpl::~GtkWindowImpl() {
  // No handler may reach this object once it is gone (the view can outlive it).
  signals_.disconnect_all();
  unwatch_active_record();
  if (window_) {
    GtkWidget* w = window_;
    window_ = nullptr;
    gtk_widget_destroy(w);
  }
}

Status GtkWindowImpl::build(ViewSource source, WindowHost* host, bool page_waits) {
  host_ = host;
  source_ = std::move(source);
  keys_wait_for_page_ = page_waits || options_.keys_wait_for_page;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, options_.title.c_str());
  gtk_window_set_decorated(win, options_.decorations);
  // A non-resizable GTK window ignores later resizes and its default size, so fixed
  // sizes are kept with min = max geometry hints on a resizable window instead.
  gtk_window_set_resizable(win, TRUE);
  gtk_window_set_accept_focus(win, options_.focusable);
  gtk_window_set_focus_on_map(win, options_.focus);
  gtk_window_set_deletable(win, options_.closable);
  gtk_window_set_default_size(win, static_cast<int>(options_.size.width), static_cast<int>(options_.size.height));
  if (!options_.resizable) {
    apply_fixed_size(static_cast<int>(options_.size.width), static_cast<int>(options_.size.height));
  } else if (options_.min_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(options_.min_size->width);
    geometry.min_height = static_cast<int>(options_.min_size->height);
    gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (options_.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
    GPtr<GtkCssProvider> css(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), "window.halvora-transparent { background-color: transparent; }", -1,
                                    nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(gtk_widget_get_style_context(window_), "halvora-transparent");
  }
  gtk_window_set_skip_taskbar_hint(win, options_.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, options_.skip_taskbar);
  gtk_window_set_keep_above(win, options_.always_on_top);
  always_on_top_ = options_.always_on_top;
  if (options_.visible_on_all_workspaces) gtk_window_stick(win);
  if (options_.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  box_ = view_box_new();
  gtk_container_add(GTK_CONTAINER(window_), box_);
  gtk_widget_show(box_);
  if (options_.position) move_to(*options_.position);

  signals_.connect(window_, "delete-event", G_CALLBACK(&GtkWindowImpl::on_delete), this);
  signals_.connect(window_, "destroy", G_CALLBACK(&GtkWindowImpl::on_destroy), this);
  signals_.connect(window_, "focus-in-event", G_CALLBACK(&GtkWindowImpl::on_focus_change), this);
  signals_.connect(window_, "focus-out-event", G_CALLBACK(&GtkWindowImpl::on_focus_change), this);
  // Keys reach the toplevel before its focus widget: each is a user action, and the bar holds
  // them while its page cannot take them yet.
  signals_.connect(window_, "key-press-event", G_CALLBACK(&GtkWindowImpl::on_key_press), this);
  signals_.connect(window_, "key-press-event", G_CALLBACK(&GtkWindowImpl::on_key), this);
  signals_.connect(window_, "key-release-event", G_CALLBACK(&GtkWindowImpl::on_key), this);
  watch_active_record();

  if (!page_waits) {
    if (auto s = make_view(); !s) return s;
    load_page();
  }
  if (options_.visible) {
    gtk_widget_show(window_);
    if (options_.focus) gtk_window_present(win);
  }
  return ok();
}

// The web view is made with its page: a view holds its share of the web process (its
// compositor and, for a transparent one, GL) from the moment it exists.
Status GtkWindowImpl::make_view() {
  ucm_.reset(webkit_user_content_manager_new());
  install_bridge(page_tokens_.load_started());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm_.get(), "ipc", nullptr))
    return make_error("cannot register the bridge");
  signals_.connect(ucm_.get(), "script-message-with-reply-received::ipc", G_CALLBACK(&GtkWindowImpl::on_message), this);

  GPtr<WebKitSettings> owned_settings(webkit_settings_new());
  WebKitSettings* settings = owned_settings.get();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // A page kept for going back would come back with the token of a load the view has replaced:
  // going back loads it afresh, with a bridge of its own.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  // Opaque pages render without the compositor's layer tree: less memory at rest and an
  // earlier first paint. A transparent page keeps it: without it, old paints stay in
  // the see-through parts of the window.
  if (!options_.transparent)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Each view keeps its own user-content manager, so a message still names its window.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", source_.context, "user-content-manager",
                                       ucm_.get(), "settings", settings, "is-controlled-by-automation",
                                       source_.automation ? TRUE : FALSE, nullptr));
  if (options_.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(box_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  // Clicks go to the view's own window; these handlers see them before the view does.
  signals_.connect(view_, "button-press-event", G_CALLBACK(&GtkWindowImpl::on_button), this);
  signals_.connect(view_, "button-release-event", G_CALLBACK(&GtkWindowImpl::on_button), this);
  signals_.connect(view_, "close", G_CALLBACK(&GtkWindowImpl::on_view_close), this);
  signals_.connect(view_, "web-process-terminated", G_CALLBACK(&GtkWindowImpl::on_web_process_terminated), this);
  signals_.connect(view_, "decide-policy", G_CALLBACK(&GtkWindowImpl::on_decide_policy), this);
  signals_.connect(view_, "load-changed", G_CALLBACK(&GtkWindowImpl::on_load_changed), this);
  signals_.connect(view_, "permission-request", G_CALLBACK(&GtkWindowImpl::on_permission_request), this);
  return ok();
}

// Each load's page gets its own token with its script. The script is replaced when the load
// starts, ahead of the page's first byte, so the new document starts with the new one.
void GtkWindowImpl::install_bridge(const std::string& token) {
  webkit_user_content_manager_remove_all_scripts(ucm_.get());
  const std::string script = bridge_script(options_.label, token);
  GPtr<WebKitUserScript> user_script(webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                            nullptr));
  webkit_user_content_manager_add_script(ucm_.get(), user_script.get());
}

void GtkWindowImpl::load_page() {
  if (page_started_ || !window_) return;
  if (!view_) {
    if (auto s = make_view(); !s) {
      module_log("window_system").error("window {}: no web view: {}", label(), s.message());
      return;
    }
  }
  page_started_ = true;
  page_stops_taking_keys();
  // Events for the page are held from now on, until it listens.
  if (host_) host_->on_page_reset(label());
  const std::string uri = app_uri(options_.url);
  webkit_web_view_load_uri(view_, uri.c_str());
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  auto keep = w->shared_from_this();
  bool prevent = w->host_ && w->host_->on_window_event(w->label(), WindowEvent::close_requested);
  return prevent ? TRUE : FALSE;  // FALSE lets GTK destroy the window
}

gboolean GtkWindowImpl::on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  auto keep = w->shared_from_this();
  // An attention request lasts until the window is active.
  if (event->in && w->window_) gtk_window_set_urgency_hint(GTK_WINDOW(w->window_), FALSE);
  // Also when the focus came by a click: the window manager may or may not have moved its
  // record to this window yet.
  if (event->in && w->window_) w->remember_window_before();
  // A release made after the focus went elsewhere may never come here.
  if (!event->in) w->forget_button_press();
  // By the time the loss is read the server has moved the focus: where to tells whether the user left.
  if (!event->in && w->window_ && w->host_ && !w->keyboard_in_program()) w->host_->on_keyboard_left_program(w->label());
  if (w->host_) w->host_->on_window_event(w->label(), event->in ? WindowEvent::focused : WindowEvent::unfocused);
  return FALSE;  // GTK goes on with its own handling
}

gboolean GtkWindowImpl::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  auto keep = w->shared_from_this();
  if (event->type == GDK_BUTTON_RELEASE) {
    w->note_button_release(event->button);
  } else if (event->type == GDK_BUTTON_PRESS) {
    w->note_button_press({event->button});
    if (w->host_) w->host_->on_user_input(w->label());
  }
  return FALSE;  // the page gets it as ever
}

gboolean GtkWindowImpl::on_key_press(GtkWidget*, GdkEventKey*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  auto keep = w->shared_from_this();
  if (w->host_) w->host_->on_user_input(w->label());
  return FALSE;
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  if (!w->window_) return;
  w->window_ = nullptr;
  w->view_ = nullptr;
  w->drop_held_keys();
  std::string label = w->label();
  if (w->host_) w->host_->on_window_event(label, WindowEvent::destroyed);  // may drop the last reference
}

void GtkWindowImpl::on_view_close(WebKitWebView*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  if (w->window_) gtk_widget_destroy(w->window_);
}

void GtkWindowImpl::end_page_process() {
  if (!view_ || process_ended_here_) return;
  ending_ = true;
  process_ended_here_ = true;
  webkit_web_view_terminate_web_process(view_);
}

gboolean GtkWindowImpl::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  const bool trusted = w->view_ && is_app_uri(webkit_web_view_get_uri(w->view_));
  // Nothing (null) when the call's JSON does not parse or nests too deep. The bridge
  // script posts its calls as text (its page's token, then the JSON): copying one string out
  // of the page is far cheaper than walking a large value (a batch of statements) property
  // by property.
  Json message;
  GPtr<char> text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
  const std::string_view posted = text ? std::string_view(text.get()) : std::string_view();
  const auto call = split_page_call(posted);
  if (auto parsed = parse_json_bounded(call ? call->json : posted)) message = std::move(*parsed);
  // Only the page the view shows is answered: not code of a page a reload replaced, which
  // posts with its own page's token or, through `window`, with none.
  if (!call || !call->id || !w->page_tokens_.accepts(call->token)) {
    webkit_script_message_reply_return_error_message(reply, not_available_text(message).c_str());
    return TRUE;
  }
  // Answered from any thread; the answer goes back through the main loop, in order with events.
  Platform* platform = &w->platform_;
  Responder responder(
      [platform, window = w->weak_from_this(), token = std::string(call->token), id = *call->id](Answer answer) {
        platform->post([window, token, id, answer = std::move(answer)]() mutable {
          if (auto alive = window.lock()) alive->answer_call(token, id, std::move(answer));
        });
      },
      Responder::Takes::json_text);
  if (w->host_) w->host_->on_page_call(w->label(), trusted, std::move(message), std::move(responder));
  // Left unanswered, the post settles at once with nothing, made by WebKit: the call's own answer
  // comes later through answer_call.
  return FALSE;
}

void GtkWindowImpl::answer_call(const std::string& token, std::uint64_t id, Answer answer) {
  // The page that asked is gone (a load replaced it, or the window closed): nobody waits for it.
  if (!view_ || !page_tokens_.accepts(token)) return;
  // A value goes as its JSON text, which the bridge script parses: one string copy each way,
  // where a value would be serialised member by member. ASCII-only text stays compact.
  const std::string text = !answer.ok         ? std::move(answer.error)
                           : answer.json_text ? std::move(*answer.json_text)
                                              : answer.value.dump(-1, ' ', true, Json::error_handler_t::replace);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&builder, "{sv}", "id", g_variant_new_double(static_cast<double>(id)));
  // WebKit takes strings and numbers as arguments, not booleans.
  g_variant_builder_add(&builder, "{sv}", "outcome", g_variant_new_string(answer.ok ? "ok" : "error"));
  g_variant_builder_add(&builder, "{sv}", "text", utf8_variant(text));
  call_page_function(view_, "if (window.__HALVORA__) window.__HALVORA__.__settle(token, id, outcome, text);", &builder);
}

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) return FALSE;
  // The pages' own blob links are files they offer (an export): save them, never show them.
  if (uri && std::string_view(uri).substr(0, 5) == "blob:" && is_app_uri(uri + 5)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (uri && std::string_view(uri).substr(0, 11) == "about:blank") {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  // A link the user followed leaves through the opener; the window stays on the app.
  if (uri && w->host_ && webkit_navigation_action_is_user_gesture(action))
    w->host_->on_external_navigation(w->label(), uri);
  return TRUE;
}

void GtkWindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  // Committed: the new page's scripts run from now on, and the page before can no longer call.
  // Finished with no commit: the load failed and the page before stays.
  if (event == WEBKIT_LOAD_COMMITTED) {
    w->page_tokens_.load_committed();
    if (w->host_) w->host_->on_page_gone(w->label());
  }
  if (w->page_replacing_ && (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED)) {
    w->page_replacing_ = false;
    if (w->host_) w->host_->on_page_replaced(w->label());
  }
  if (event != WEBKIT_LOAD_STARTED) return;
  w->page_replacing_ = true;
  w->install_bridge(w->page_tokens_.load_started());
  w->page_ended_ = false;
  w->page_stops_taking_keys();
  if (w->host_) w->host_->on_page_reset(w->label());
}

// The page's process died (with a shared process, both windows' pages die together).
// Everything kept lives in this process or on disk, so the window just loads its page
// again; a page that keeps crashing is left blank rather than reloaded in a loop.
void GtkWindowImpl::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                              gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  auto keep = w->shared_from_this();
  w->page_ended_ = true;
  w->page_stops_taking_keys();
  // Ended here at the end: its calls end with it, and nothing else is to be done.
  if (w->process_ended_here_) {
    if (w->host_) w->host_->on_page_gone(w->label());
    return;
  }
  // The page's listeners went with it: from now on its events wait for the page that replaces
  // it (the reload below reports its start only later). At the end no page replaces it.
  if (w->window_ && w->host_ && !w->ending_) w->host_->on_page_reset(w->label());
  if (w->host_) w->host_->on_page_gone(w->label());
  if (w->window_ && w->host_) w->host_->on_window_event(w->label(), WindowEvent::page_terminated);
  // The host may have closed the window (a selection window is not worth a reload). At the end
  // the page's process goes with the program (a session's end signals the whole process group).
  if (!w->window_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || w->ending_) return;
  const auto now = std::chrono::steady_clock::now();
  while (!w->crashes_.empty() && now - w->crashes_.front() > std::chrono::minutes(1)) w->crashes_.pop_front();
  w->crashes_.push_back(now);
  if (w->crashes_.size() > 3) {
    module_log("window_system").error("the page of window {} keeps crashing; not reloading it again", w->label());
    return;
  }
  module_log("window_system")
      .warn("the page of window {} ended ({}); reloading it", w->label(),
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed");
  const std::string uri = app_uri(w->options_.url);
  webkit_web_view_load_uri(view, uri.c_str());
}

gboolean GtkWindowImpl::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  decide_permission(request, webkit_web_view_get_uri(view), w->options_.microphone);
  return TRUE;
}

void GtkWindowImpl::do_deliver_event(const std::string& name, std::uint64_t event_id, const std::string& payload_json) {
  // The payload travels as a string argument and is parsed in the page: it is
  // never pasted into script text.
  if (!view_) return;  // no page yet: the host holds events until it listens
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&builder, "{sv}", "id", g_variant_new_double(static_cast<double>(event_id)));
  g_variant_builder_add(&builder, "{sv}", "payload", utf8_variant(payload_json));
  call_page_function(view_, "if (window.__HALVORA__) window.__HALVORA__.__dispatch(name, id, JSON.parse(payload));",
                     &builder);
}

void GtkWindowImpl::do_finish_page_work(std::function<void()> done) {
  ending_ = true;
  if (!page_started_ || !view_) return done();
  // The page's bridge runs the work its views registered and settles once all of it has; a
  // page without the bridge (still loading, or not the application's) has none. Either way the
  // page says so, and only its word ends the wait quietly.
  webkit_web_view_call_async_javascript_function(
      view_,
      "if (!window.__HALVORA__ || !window.__HALVORA__.__finishPageWork) return 'none';"
      "await window.__HALVORA__.__finishPageWork(); return 'done';",
      -1, nullptr, nullptr, nullptr, nullptr, &GtkWindowImpl::on_page_work_finished,
      new PageWorkCall{weak_from_this(), std::move(done)});
}

// Called once for each call, also when it failed (the page went away or threw).
void GtkWindowImpl::on_page_work_finished(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PageWorkCall> call(static_cast<PageWorkCall*>(data));
  GError* raw = nullptr;
  GPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  GPtr<GError> error(raw);
  GPtr<char> answer(value && jsc_value_is_string(value.get()) ? jsc_value_to_string(value.get()) : nullptr);
  const std::string_view said = answer ? std::string_view(answer.get()) : std::string_view();
  if (said == "done" || said == "none") return call->done();
  std::shared_ptr<PageWorkCall> unfinished(std::move(call));
  auto told = [unfinished, reason = std::string(error ? error->message : "the page gave no answer")] {
    auto w = unfinished->window.lock();
    module_log("window_system")
        .warn("a page did not finish its work before the end: {}", w && w->page_ended_ ? "its process ended" : reason);
    unfinished->done();
  };
  // WebKit fails the call (as a result it cannot read) before it reports that the page's process
  // ended: the reason is told once that report has had its turn.
  if (auto window = unfinished->window.lock()) return window->platform_.post(std::move(told));
  told();
}

}  // namespace halvora::shell::gtk
