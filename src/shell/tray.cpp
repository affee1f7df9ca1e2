#include "shell/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "app/tray_menu.hpp"
#include "build_config.hpp"

namespace zavo_crm_lib::shell {

namespace {

struct ItemData {
  App* app;
  std::string id;
};

// "CmdOrCtrl+Q" -> Ctrl+Q, "F11" -> F11. The accelerator is installed on the item through an
// accelerator group, which is where both the item's label and the exported menu (the "shortcut"
// the notification-area host shows) read it from. The group belongs to no window, so the keys act
// only in the menu host's own way.
void add_accelerator(GtkWidget* item, GtkAccelGroup* group, const std::string& accelerator) {
  if (accelerator.empty()) return;
  std::string key = accelerator;
  GdkModifierType mods = static_cast<GdkModifierType>(0);
  const std::string prefix = "CmdOrCtrl+";
  if (key.rfind(prefix, 0) == 0) {
    mods = GDK_CONTROL_MASK;
    key = key.substr(prefix.size());
  }
  guint keyval = key == "," ? GDK_KEY_comma : gdk_keyval_to_lower(gdk_keyval_from_name(key.c_str()));
  if (keyval != GDK_KEY_VoidSymbol && keyval != 0)
    gtk_widget_add_accelerator(item, "activate", group, keyval, mods, GTK_ACCEL_VISIBLE);
}

}  // namespace

Status build_tray(App& app, const std::string& locale, const std::string& icon_dir) {
  GtkWidget* menu = gtk_menu_new();
  // Lives as long as the menu, that is until the process ends.
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
  for (const auto& item : tray_menu_items(locale)) {
    GtkWidget* widget;
    if (item.separator) {
      widget = gtk_separator_menu_item_new();
    } else {
      widget = gtk_menu_item_new_with_label(item.label.c_str());
      add_accelerator(widget, accelerators, item.accelerator);
      gtk_widget_set_sensitive(widget, item.enabled);
      auto* data = new ItemData{&app, item.id};
      g_signal_connect_data(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                              auto* data = static_cast<ItemData*>(d);
                              on_menu_event(*data->app, data->id);
                            }),
                            data, [](gpointer d, GClosure*) { delete static_cast<ItemData*>(d); },
                            static_cast<GConnectFlags>(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);

  AppIndicator* indicator =
      app_indicator_new(build::kAppIdentifier, "zavo-crm", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return err("the notification-area icon could not be made");
  if (!icon_dir.empty()) app_indicator_set_icon_theme_path(indicator, icon_dir.c_str());
  app_indicator_set_title(indicator, kTrayTooltip);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // The icon stays for the life of the process; the reference is deliberately kept.
  return {};
}

}  // namespace zavo_crm_lib::shell
