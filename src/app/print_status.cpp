/*
 * Builds the reply of the print_status command. The command checks the caller, reads the current
 * settings once and derives every field from that one copy. Each role's readiness, width and
 * copies come from printer_target. The device id comes from the app state rather than the
 * settings. The result is serialised as ordered JSON, so the page always sees its members in one
 * fixed order.
 */
#include "app/print_status.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/current_settings.hpp"
#include "app/guards.hpp"
#include "config/print_target.hpp"

namespace zavo_crm_lib {

namespace {

OrderedJson role_json(const RoleStatus& role) {
  OrderedJson j = OrderedJson::object();
  j["ready"] = role.ready;
  j["widthMm"] = role.width_mm;
  j["copies"] = role.copies;
  return j;
}

}  // namespace

RoleStatus role_status(const Config& config, ReceiptKind kind) {
  auto target = printer_target(config, kind);
  // With no target the role keeps its defaults: not ready, 80 mm, 1 copy.
  if (!target) return RoleStatus{};
  return RoleStatus{true, target->width_mm, target->copies};
}

PrintStatus print_status_of(const Config& config, const std::string& device_id) {
  PrintStatus s;
  s.auto_print = config.auto_print;
  s.auto_print_receipt = config.auto_print_receipt;
  s.auto_print_since = config.auto_print_since;
  s.receipt = role_status(config, ReceiptKind::Receipt);
  s.kitchen = role_status(config, ReceiptKind::Kitchen);
  // Read from the kitchen switch itself, apart from the kitchen role, whose readiness comes from
  // printer_target.
  s.separate_kitchen = config.kitchen.enabled;
  s.device_id = device_id;
  return s;
}

OrderedJson print_status_json(const PrintStatus& status) {
  OrderedJson j = OrderedJson::object();
  // OrderedJson keeps insertion order, so the order of these assignments is the order of the
  // members in the text.
  j["autoPrint"] = status.auto_print;
  j["autoPrintReceipt"] = status.auto_print_receipt;
  j["autoPrintSince"] = status.auto_print_since;
  j["receipt"] = role_json(status.receipt);
  j["kitchen"] = role_json(status.kitchen);
  j["separateKitchen"] = status.separate_kitchen;
  j["deviceId"] = status.device_id;
  return j;
}

Reply print_status(Call& call) {
  // The caller is checked before any settings are read; a failed check or a failed settings read
  // returns its text as the failure.
  if (auto s = require_crm_or_local_origin(call.caller); !s.ok()) return Reply::failure(s.error());
  auto settings = current_settings(*call.app);
  if (!settings.ok()) return Reply::failure(settings.error());
  const auto status = print_status_of(*settings, call.app->state().device_id);
  // The page receives the status as JSON text in the member order above.
  return Reply::success_ordered(print_status_json(status));
}

}  // namespace zavo_crm_lib
