#include "shell/crm_application.hpp"

#include "build_config.hpp"
#include "common/logging.hpp"
#include "shell/engine_loader.hpp"

namespace {

struct CrmApplication {
  GtkApplication parent;
};

struct CrmApplicationClass {
  GtkApplicationClass parent_class;
};

G_DEFINE_TYPE(CrmApplication, crm_application, GTK_TYPE_APPLICATION)

// GtkApplication's own `startup` initialises GTK: the start is recorded before it. The web engine
// starts loading once GTK is initialised, and the main window waits for it. Started earlier, the load
// would hold GTK's own loading of modules back and end no sooner. Only the first start of the program
// gets here; a second one hands over to it without loading the engine.
void crm_application_startup(GApplication* application) {
  zavo_crm_lib::logger()->info("ZAVO CRM {} started", zavo_crm_lib::build::kVersion);
  G_APPLICATION_CLASS(crm_application_parent_class)->startup(application);
  zavo_crm_lib::shell::start_loading_engine();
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
