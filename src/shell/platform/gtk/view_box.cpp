/*
 * Overrides GtkBin's size request and allocation, so the parent hears a constant 1 by 1 and the
 * child's own minimum stops here.
 */
#include "shell/platform/gtk/view_box.hpp"

namespace halvora::shell::gtk {
namespace {

struct ViewBox {
  GtkBin parent;
};
struct ViewBoxClass {
  GtkBinClass parent_class;
};
G_DEFINE_TYPE(ViewBox, view_box, GTK_TYPE_BIN)

void view_box_preferred(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = 1;
  *natural = 1;
}
void view_box_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget)); child && gtk_widget_get_visible(child)) {
    // GTK 3 warns when a widget is allocated before its preferred size was asked, so both are
    // asked and the answers dropped.
    gint ignored_min = 0, ignored_nat = 0;
    gtk_widget_get_preferred_width(child, &ignored_min, &ignored_nat);
    gtk_widget_get_preferred_height(child, &ignored_min, &ignored_nat);
    gtk_widget_size_allocate(child, allocation);
  }
}
void view_box_class_init(ViewBoxClass* klass) {
  auto* w = GTK_WIDGET_CLASS(klass);
  w->get_preferred_width = view_box_preferred;
  w->get_preferred_height = view_box_preferred;
  w->size_allocate = view_box_allocate;
}
// Without a GdkWindow of its own, the box shares its parent's coordinates, so view_box_allocate
// can pass the allocation on unshifted.
void view_box_init(ViewBox* box) { gtk_widget_set_has_window(GTK_WIDGET(box), FALSE); }

}  // namespace

GtkWidget* view_box_new() { return GTK_WIDGET(g_object_new(view_box_get_type(), nullptr)); }

}  // namespace halvora::shell::gtk
