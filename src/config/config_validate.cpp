/*
 * Checks a settings record before it is changed or saved: validate_config tests the locale, then
 * runs validate_printer on the main printer and then on the kitchen printer, and returns the first
 * refusal it meets.
 */
#include "config/config_validate.hpp"

#include "config/printer_address.hpp"

namespace zavo_crm_lib {

Status validate_printer(const std::string& host, std::uint16_t port, const std::string& name,
                        std::uint16_t width_mm, std::uint8_t copies) {
  if (name.size() > kPrinterNameMaxBytes || (width_mm != 58 && width_mm != 80) || copies < 1 || copies > 3)
    return err(kInvalidSettingsText);
  // An empty host means a system printer by name, or no printer at all; both are accepted once the
  // shared limits have passed.
  if (host.empty()) return {};
  Status address = check_printer_address(host, port);
  if (!address.ok()) return address;
  // Reached only with a host that passed the address rule, so a name beside it is the one conflict
  // left.
  if (!name.empty()) return err(kChooseOnePrinterModeText);
  return {};
}

Status validate_config(const Config& c) {
  if (!is_known_locale(c.locale)) return err(kInvalidSettingsText);
  Status main = validate_printer(c.printer_host, c.printer_port, c.printer_name, c.printer_width_mm, c.copies);
  if (!main.ok()) return main;
  const KitchenPrinter& k = c.kitchen;
  return validate_printer(k.printer_host, k.printer_port, k.printer_name, k.printer_width_mm, k.copies);
}

}  // namespace zavo_crm_lib
