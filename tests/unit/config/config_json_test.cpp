/*
 * Tests the settings JSON reader and its three writers. config_from_value turns a parsed Json
 * value into a Config or an exact error text. The refusal cases pin that wording, including the
 * full list of accepted keys for the top level and for the kitchen object. The accepted cases show
 * that an object with members left out, and an array read by position, both fill the rest from the
 * Config defaults. serialize_config gives the compact text, config_file_text the indented file
 * form and config_to_json_value the value form; the last test reads each form back and compares it
 * with the source record.
 */
#include <gtest/gtest.h>

#include "unit/config/config_print.hpp"
#include "config/config_json.hpp"

using namespace zavo_crm_lib;

namespace {
// Every key the top-level reader accepts, in the order its unknown-field error lists them; the
// writers emit members in this same order.
const char* kAllKeys =
    "`printerHost`, `printerPort`, `printerWidthMm`, `printerName`, `printerRaw`, `copies`, `kitchen`, `autoPrint`, "
    "`autoPrintReceipt`, `autoPrintSince`, `locale`, `autostart`, `closeToTray`";
// Keys of the kitchen object, listed when an unknown key appears inside it.
const char* kKitchenKeys =
    "`enabled`, `printerHost`, `printerPort`, `printerWidthMm`, `printerName`, `printerRaw`, `copies`";
}  // namespace

TEST(ConfigReader, Refusals) {
  struct Case {
    const char* json;
    std::string error;
  };
  // Keys are matched case-sensitively, so PrinterHost is unknown. Integers out of range name the
  // unsigned width: u8 for copies, u16 for port and width, u64 for autoPrintSince. Floats are
  // refused even when whole, and 1e3 is reported as 1000.0. A top-level array of 14 items or a
  // kitchen array of 8 is one past the member count (13 and 7), so it is refused by length. A
  // leading 5 fails because the first positional member, printerHost, expects a string.
  const Case cases[] = {
      {R"({"printerMode":"tcp"})", std::string("unknown field `printerMode`, expected one of ") + kAllKeys},
      {R"({"PrinterHost":""})", std::string("unknown field `PrinterHost`, expected one of ") + kAllKeys},
      {R"({"kitchen":{"printerMode":1}})", std::string("unknown field `printerMode`, expected one of ") + kKitchenKeys},
      {R"({"copies":300})", "invalid value: integer `300`, expected u8"},
      {R"({"printerPort":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"printerWidthMm":-80})", "invalid value: integer `-80`, expected u16"},
      {R"({"autoPrintSince":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"copies":1.0})", "invalid type: floating point `1.0`, expected u8"},
      {R"({"autoPrintSince":1e3})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"printerPort":"9100"})", "invalid type: string \"9100\", expected u16"},
      {R"({"printerHost":null})", "invalid type: null, expected a string"},
      {R"({"locale":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"autoPrint":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"kitchen":5})", "invalid type: integer `5`, expected struct KitchenPrinter"},
      {R"({"kitchen":null})", "invalid type: null, expected struct KitchenPrinter"},
      {R"({"kitchen":{"enabled":"yes"}})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"kitchen":[true,"",9100,80,"",false,1,0]})", "invalid length 8, expected fewer elements in array"},
      {R"("settings")", "invalid type: string \"settings\", expected struct Config"},
      {R"(null)", "invalid type: null, expected struct Config"},
      {R"(7)", "invalid type: integer `7`, expected struct Config"},
      {R"(["",9100,80,"",false,1,{},false,false,0,"ru",false,false,true])",
       "invalid length 14, expected fewer elements in array"},
      {R"([5])", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = config_from_value(Json::parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

TEST(ConfigReader, AcceptedRecords) {
  struct Case {
    const char* json;
    Config expected;
  };
  // Expected records built by hand; each changes only the members its JSON sets, and everything
  // else stays at the Config defaults.
  Config with_host;
  with_host.printer_host = "192.168.1.5";
  with_host.printer_port = 9101;
  Config zero_copies;
  zero_copies.copies = 0;  // the reader takes the type's range; the validator refuses it
  Config kitchen_on;
  kitchen_on.kitchen.enabled = true;
  kitchen_on.kitchen.printer_name = "Kitchen";
  Config full;
  full.printer_name = "Receipt";
  full.printer_raw = true;
  full.copies = 2;
  full.printer_width_mm = 58;
  full.auto_print = true;
  full.auto_print_receipt = true;
  // The largest u64, showing that autoPrintSince keeps its full 64-bit range through the reader.
  full.auto_print_since = 18446744073709551615ull;
  full.locale = "en";
  full.autostart = true;
  full.close_to_tray = true;
  const Case cases[] = {
      {"{}", Config{}},
      {"[]", Config{}},
      {R"({"printerHost":"192.168.1.5","printerPort":9101})", with_host},
      {R"(["192.168.1.5",9101])", with_host},
      {R"({"copies":0})", zero_copies},
      {R"({"kitchen":{"enabled":true,"printerName":"Kitchen"}})", kitchen_on},
      {R"({"kitchen":[true,"",9100,80,"Kitchen"]})", kitchen_on},
      {R"({"printerName":"Receipt","printerRaw":true,"copies":2,"printerWidthMm":58,"autoPrint":true,
          "autoPrintReceipt":true,"autoPrintSince":18446744073709551615,"locale":"en","autostart":true,
          "closeToTray":true})",
       full},
  };
  for (const auto& c : cases) {
    auto r = config_from_value(Json::parse(c.json));
    ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
    // Comparing Config uses its equality operator, and a mismatch is printed through PrintTo from
    // config_print.hpp.
    EXPECT_EQ(*r, c.expected) << c.json;
  }
}

TEST(ConfigWriters, CompactTextOfTheDefaults) {
  // The compact form has no spaces, keeps the kAllKeys member order and nests kitchen as an
  // object. Its defaults are port 9100, width 80, one copy, locale ru and autoPrintSince 0.
  EXPECT_EQ(serialize_config(Config{}),
            R"({"printerHost":"","printerPort":9100,"printerWidthMm":80,"printerName":"","printerRaw":false,)"
            R"("copies":1,"kitchen":{"enabled":false,"printerHost":"","printerPort":9100,"printerWidthMm":80,)"
            R"("printerName":"","printerRaw":false,"copies":1},"autoPrint":false,"autoPrintReceipt":false,)"
            R"("autoPrintSince":0,"locale":"ru","autostart":false,"closeToTray":false})");
}

TEST(ConfigWriters, FileFormOfTheDefaultsHas23LinesAndNoFinalLineBreak) {
  // Two-space indent with a space after each colon, and kitchen members at four spaces. Counting
  // the brace lines, that makes 23 lines, with no newline after the closing brace.
  const std::string expected =
      "{\n"
      "  \"printerHost\": \"\",\n"
      "  \"printerPort\": 9100,\n"
      "  \"printerWidthMm\": 80,\n"
      "  \"printerName\": \"\",\n"
      "  \"printerRaw\": false,\n"
      "  \"copies\": 1,\n"
      "  \"kitchen\": {\n"
      "    \"enabled\": false,\n"
      "    \"printerHost\": \"\",\n"
      "    \"printerPort\": 9100,\n"
      "    \"printerWidthMm\": 80,\n"
      "    \"printerName\": \"\",\n"
      "    \"printerRaw\": false,\n"
      "    \"copies\": 1\n"
      "  },\n"
      "  \"autoPrint\": false,\n"
      "  \"autoPrintReceipt\": false,\n"
      "  \"autoPrintSince\": 0,\n"
      "  \"locale\": \"ru\",\n"
      "  \"autostart\": false,\n"
      "  \"closeToTray\": false\n"
      "}";
  EXPECT_EQ(config_file_text(Config{}), expected);
}

TEST(ConfigWriters, TextsAreEscapedAsTheJsonWriterDoes) {
  Config c;
  // The name mixes a tab, quotes, a backslash, the control byte 0x01, the byte 0x7f and multi-byte
  // UTF-8.
  c.printer_name = "Tab\there \"q\" back\\slash \x01 \x7f \xd0\x96 \xf0\x9f\x96\xa8";
  const std::string expected_value = R"("Tab\there \"q\" back\\slash \u0001 )" "\x7f \xd0\x96 \xf0\x9f\x96\xa8\"";
  EXPECT_NE(serialize_config(c).find("\"printerName\":" + expected_value), std::string::npos) << serialize_config(c);
  EXPECT_NE(config_file_text(c).find("\"printerName\": " + expected_value), std::string::npos);
}

TEST(ConfigWriters, EveryFormReadsBackToTheSameRecord) {
  // Members of every type, a non-ASCII kitchen name and a u64 above the 32-bit range must come
  // back unchanged through both text forms.
  Config c;
  c.printer_host = "10.0.0.7";
  c.printer_port = 9102;
  c.printer_width_mm = 58;
  c.copies = 3;
  c.kitchen.enabled = true;
  c.kitchen.printer_name = "Кухня";
  c.kitchen.printer_raw = true;
  c.auto_print_since = 1'700'000'000'123;
  c.locale = "am";
  for (const std::string& text : {serialize_config(c), config_file_text(c)}) {
    auto r = config_from_value(Json::parse(text));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c);
  }
  // The value form holds port and copies, main and kitchen, as unsigned numbers, and it equals the
  // parse of the compact text.
  Json value = config_to_json_value(c);
  EXPECT_TRUE(value["printerPort"].is_number_unsigned());
  EXPECT_TRUE(value["copies"].is_number_unsigned());
  EXPECT_TRUE(value["kitchen"]["copies"].is_number_unsigned());
  EXPECT_EQ(value, Json::parse(serialize_config(c)));
}
