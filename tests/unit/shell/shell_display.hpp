// What a test of the real shell needs before it makes windows: a data folder of its own for the
// engine, GTK on the test's virtual display, the engine loaded and an application for the windows.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtk/gtk.h>

#include "shell/engine_loader.hpp"

namespace zavo_crm_lib::shell {

struct ShellDisplay {
  std::filesystem::path home;
  GtkApplication* application = nullptr;

  explicit ShellDisplay(const std::string& name)
      : home(std::filesystem::temp_directory_path() / ("zavo-" + name + "-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_CACHE_HOME", home.c_str(), 1);
  }
  // Empty once ready, else what is missing.
  std::string start() {
    if (!gtk_init_check(nullptr, nullptr)) return "no display";
    if (!load_engine().ok()) return "the engine did not load";
    if (!application) application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    return "";
  }
  ~ShellDisplay() {
    if (application) g_object_unref(application);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
};

}  // namespace zavo_crm_lib::shell
