#include "shell/view_holder.hpp"

namespace {

struct ViewHolder {
  GtkBin parent;
  gboolean revealed;
};

struct ViewHolderClass {
  GtkBinClass parent_class;
};

G_DEFINE_TYPE(ViewHolder, view_holder, GTK_TYPE_BIN)

// The child follows the holder's visibility to its parent only once revealed; GtkContainer maps only
// children that are visible to their parent.
void view_holder_add(GtkContainer* container, GtkWidget* child) {
  auto* self = reinterpret_cast<ViewHolder*>(container);
  GTK_CONTAINER_CLASS(view_holder_parent_class)->add(container, child);
  gtk_widget_set_child_visible(child, self->revealed);
}

// Hidden or not, the child gets the holder's whole area, so its page is laid out at that size.
void view_holder_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (child && gtk_widget_get_visible(child)) gtk_widget_size_allocate(child, allocation);
}

void view_holder_class_init(ViewHolderClass* klass) {
  GTK_WIDGET_CLASS(klass)->size_allocate = view_holder_size_allocate;
  GTK_CONTAINER_CLASS(klass)->add = view_holder_add;
}

void view_holder_init(ViewHolder* self) {
  self->revealed = FALSE;
  gtk_widget_set_has_window(GTK_WIDGET(self), FALSE);
}

}  // namespace

namespace zavo_crm_lib::shell {

GtkWidget* view_holder_new() { return GTK_WIDGET(g_object_new(view_holder_get_type(), nullptr)); }

void view_holder_reveal(GtkWidget* holder) {
  auto* self = reinterpret_cast<ViewHolder*>(holder);
  if (self->revealed) return;
  self->revealed = TRUE;
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(holder))) gtk_widget_set_child_visible(child, TRUE);
}

}  // namespace zavo_crm_lib::shell
