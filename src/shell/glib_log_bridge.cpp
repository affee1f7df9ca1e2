/*
 * Replaces GLib's default log writer with one that sends each structured record of warning level
 * or worse to the program's logger named after the record's domain, and drops every other record.
 */
#include "shell/glib_log_bridge.hpp"

#include <glib.h>

#include "common/logging.hpp"

namespace zavo_crm_lib::shell {

namespace {

GLogWriterOutput write_record(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
  // Debug, info and message records are reported as handled without being written, so they reach
  // no output at all.
  if (!(level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))) return G_LOG_WRITER_HANDLED;
  std::string domain = "glib";
  std::string message;
  for (gsize i = 0; i < n_fields; ++i) {
    // A record without a GLIB_DOMAIN field is logged under "glib"; a negative MESSAGE length means
    // the value is NUL-terminated.
    if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].value)
      domain = static_cast<const char*>(fields[i].value);
    else if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].value)
      message = fields[i].length < 0 ? std::string(static_cast<const char*>(fields[i].value))
                                     : std::string(static_cast<const char*>(fields[i].value),
                                                   static_cast<std::size_t>(fields[i].length));
  }
  auto log = logger(domain);
  // Error and critical map to the error level, and warning maps to warn.
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) log->error("{}", message);
  else log->warn("{}", message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void install_glib_log_bridge() { g_log_set_writer_func(write_record, nullptr, nullptr); }

}  // namespace zavo_crm_lib::shell
