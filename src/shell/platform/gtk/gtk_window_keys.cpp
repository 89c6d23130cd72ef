// Keys that reach the bar before its page can take them. WebKit hands a key to the page at
// once, and a page that is still loading, or whose input has not taken the focus yet, drops
// it: the user's first words after the bar's first show would be lost. So the window holds
// them, in order, until its page says it takes keys, and hands them to the view then.
#include "shell/platform/gtk/gtk_window.hpp"

namespace halvora::shell::gtk {

namespace {
// Minutes of typing (a press and a release each): past it, a page that never says it takes
// keys gets them as they come.
constexpr std::size_t kMaxHeldKeys = 4096;
}  // namespace

gboolean GtkWindowImpl::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  if (!w->keys_wait_for_page_ || w->page_takes_keys_ || w->replaying_keys_) return FALSE;
  if (w->held_keys_.size() >= kMaxHeldKeys) return FALSE;
  w->held_keys_.emplace_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  return TRUE;  // not to the view, whose page would drop it
}

void GtkWindowImpl::do_page_takes_keys() {
  // Said by the page a started load is replacing: the page to come has not taken anything yet.
  if (page_replacing_) return;
  page_takes_keys_ = true;
  // Through GTK's own dispatch, as if they came now: the window passes them to its focus
  // widget, the view, which sends them to the page in order.
  auto keys = std::move(held_keys_);
  held_keys_.clear();
  replaying_keys_ = true;
  for (auto& key : keys) {
    if (!window_) break;
    gtk_main_do_event(key.get());
  }
  replaying_keys_ = false;
}

}  // namespace halvora::shell::gtk
