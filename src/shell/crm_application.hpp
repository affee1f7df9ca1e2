// The program's GtkApplication: it records the start of the first instance as early as it can.
#pragma once

#include <gtk/gtk.h>

namespace zavo_crm_lib::shell {

// A GtkApplication with the given identifier whose `startup` writes the start record before GTK is
// initialised. `startup` runs only in the first instance, once it holds the application's name on
// the session bus, so a second start (which only hands over to the first) records nothing.
GtkApplication* crm_application_new(const char* identifier);

}  // namespace zavo_crm_lib::shell
