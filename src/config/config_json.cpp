/*
 * Reads Config and KitchenPrinter from JSON and writes them back. Both readers use read_record,
 * which accepts an object with known camelCase keys or an array in member order. read_record maps
 * each key or position to an index into the key table, and a per-record switch then reads that
 * member with the strict readers. Members that are not given keep their defaults. The writers
 * build an insertion-ordered object in declaration order.
 */
#include "config/config_json.hpp"

#include <array>
#include <span>
#include <string_view>

#include "records/reader_texts.hpp"

namespace zavo_crm_lib {

namespace {

// A key's position here is its member index in read_config_member and in array input, so this
// order must match that switch.
constexpr std::array<std::string_view, 13> kConfigKeys = {
    "printerHost", "printerPort", "printerWidthMm", "printerName", "printerRaw", "copies",    "kitchen",
    "autoPrint",   "autoPrintReceipt", "autoPrintSince", "locale", "autostart", "closeToTray"};
constexpr std::array<std::string_view, 7> kKitchenKeys = {
    "enabled", "printerHost", "printerPort", "printerWidthMm", "printerName", "printerRaw", "copies"};

// The reader's value replaces the field only on success; its error text is passed on unchanged.
template <class T, class Reader>
Status assign(T& field, const Json& v, Reader reader) {
  auto r = reader(v);
  if (!r.ok()) return err(r.error());
  field = std::move(*r);
  return {};
}

Status read_kitchen_member(KitchenPrinter& k, std::size_t index, const Json& v) {
  switch (index) {
    case 0: return assign(k.enabled, v, read_bool);
    case 1: return assign(k.printer_host, v, read_string);
    case 2: return assign(k.printer_port, v, read_u16);
    case 3: return assign(k.printer_width_mm, v, read_u16);
    case 4: return assign(k.printer_name, v, read_string);
    case 5: return assign(k.printer_raw, v, read_bool);
    // Index 6 (copies) is the last one; read_record never passes a larger index.
    default: return assign(k.copies, v, read_u8);
  }
}

Status read_config_member(Config& c, std::size_t index, const Json& v) {
  switch (index) {
    case 0: return assign(c.printer_host, v, read_string);
    case 1: return assign(c.printer_port, v, read_u16);
    case 2: return assign(c.printer_width_mm, v, read_u16);
    case 3: return assign(c.printer_name, v, read_string);
    case 4: return assign(c.printer_raw, v, read_bool);
    case 5: return assign(c.copies, v, read_u8);
    // The nested kitchen record is read by the same rules, so it may be an object or an array.
    case 6: return assign(c.kitchen, v, kitchen_printer_from_value);
    case 7: return assign(c.auto_print, v, read_bool);
    case 8: return assign(c.auto_print_receipt, v, read_bool);
    case 9: return assign(c.auto_print_since, v, read_u64);
    case 10: return assign(c.locale, v, read_string);
    case 11: return assign(c.autostart, v, read_bool);
    default: return assign(c.close_to_tray, v, read_bool);
  }
}

// The shared shape of both records: an object of known keys or an array in member order.
template <class Record, class ReadMember>
Result<Record> read_record(const Json& value, std::span<const std::string_view> keys, std::string_view type,
                           ReadMember read_member) {
  Record record;
  if (value.is_array()) {
    // An array longer than the key table is refused: 14 elements for Config, 8 for KitchenPrinter.
    if (value.size() > keys.size()) return err(invalid_length_text(value.size(), "fewer elements in array"));
    for (std::size_t i = 0; i < value.size(); ++i) {
      Status s = read_member(record, i, value[i]);
      if (!s.ok()) return err(s.error());
    }
    return record;
  }
  if (!value.is_object()) return err(invalid_type(value, type));
  // Json keeps object keys sorted, so members are read, and the first error is reported, in key
  // order rather than text order.
  for (auto it = value.begin(); it != value.end(); ++it) {
    std::size_t index = 0;
    for (auto key : keys) {
      if (key == it.key()) break;
      ++index;
    }
    if (index == keys.size()) return err(unknown_field_text(it.key(), keys));
    Status s = read_member(record, index, it.value());
    if (!s.ok()) return err(s.error());
  }
  return record;
}

}  // namespace

Result<KitchenPrinter> kitchen_printer_from_value(const Json& value) {
  return read_record<KitchenPrinter>(value, kKitchenKeys, "struct KitchenPrinter", read_kitchen_member);
}

Result<Config> config_from_value(const Json& value) {
  return read_record<Config>(value, kConfigKeys, "struct Config", read_config_member);
}

OrderedJson kitchen_printer_to_ordered_json(const KitchenPrinter& k) {
  OrderedJson j = OrderedJson::object();
  j["enabled"] = k.enabled;
  j["printerHost"] = k.printer_host;
  j["printerPort"] = k.printer_port;
  j["printerWidthMm"] = k.printer_width_mm;
  j["printerName"] = k.printer_name;
  j["printerRaw"] = k.printer_raw;
  j["copies"] = k.copies;
  return j;
}

OrderedJson config_to_ordered_json(const Config& c) {
  OrderedJson j = OrderedJson::object();
  j["printerHost"] = c.printer_host;
  j["printerPort"] = c.printer_port;
  j["printerWidthMm"] = c.printer_width_mm;
  j["printerName"] = c.printer_name;
  j["printerRaw"] = c.printer_raw;
  j["copies"] = c.copies;
  j["kitchen"] = kitchen_printer_to_ordered_json(c.kitchen);
  j["autoPrint"] = c.auto_print;
  j["autoPrintReceipt"] = c.auto_print_receipt;
  j["autoPrintSince"] = c.auto_print_since;
  j["locale"] = c.locale;
  j["autostart"] = c.autostart;
  j["closeToTray"] = c.close_to_tray;
  return j;
}

// Converting to Json loses the written order, because Json sorts its keys.
Json kitchen_printer_to_json_value(const KitchenPrinter& k) { return Json(kitchen_printer_to_ordered_json(k)); }

Json config_to_json_value(const Config& c) { return Json(config_to_ordered_json(c)); }

std::string serialize_config(const Config& c) {
  // Invalid UTF-8 in the strings is replaced instead of making dump throw. This form is one line;
  // config_file_text indents by two.
  return config_to_ordered_json(c).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string config_file_text(const Config& c) {
  return config_to_ordered_json(c).dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace zavo_crm_lib
