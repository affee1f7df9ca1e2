// A container that keeps its one child laid out at its own size but unmapped until it is revealed:
// a web view that waits for its page sits in it, so that the page starts at the window's final size
// while nothing of it is drawn.
#pragma once

#include <gtk/gtk.h>

namespace zavo_crm_lib::shell {

// A new holder whose child, once added, stays unmapped until `view_holder_reveal`.
GtkWidget* view_holder_new();

// Maps the child with the holder (at once when the holder is mapped).
void view_holder_reveal(GtkWidget* holder);

}  // namespace zavo_crm_lib::shell
