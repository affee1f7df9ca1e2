#include "shell/crm_application.hpp"

#include "build_config.hpp"
#include "common/logging.hpp"

namespace {

struct CrmApplication {
  GtkApplication parent;
};

struct CrmApplicationClass {
  GtkApplicationClass parent_class;
};

G_DEFINE_TYPE(CrmApplication, crm_application, GTK_TYPE_APPLICATION)

// GtkApplication's own `startup` initialises GTK, whose opening of the display loads the GL driver
// (a tenth of a second and more): the start is recorded before it.
void crm_application_startup(GApplication* application) {
  zavo_crm_lib::logger()->info("ZAVO CRM {} started", zavo_crm_lib::build::kVersion);
  G_APPLICATION_CLASS(crm_application_parent_class)->startup(application);
}

void crm_application_class_init(CrmApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->startup = crm_application_startup;
}

void crm_application_init(CrmApplication*) {}

}  // namespace

namespace zavo_crm_lib::shell {

GtkApplication* crm_application_new(const char* identifier) {
  return GTK_APPLICATION(g_object_new(crm_application_get_type(), "application-id", identifier, "flags",
                                      G_APPLICATION_DEFAULT_FLAGS, nullptr));
}

}  // namespace zavo_crm_lib::shell
