#include "shell/link_opener.hpp"

#include <gio/gio.h>

namespace zavo_crm_lib::shell {

Status GioLinkOpener::open(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "the link could not be opened";
    if (error) g_error_free(error);
    return err(text);
  }
  return {};
}

}  // namespace zavo_crm_lib::shell
