#include <gtest/gtest.h>

#include "printing/classify_printer.hpp"
#include "printing/unicode_case.hpp"

using namespace zavo_crm_lib;

namespace {

struct ClassCase {
  const char* name;
  const char* driver;
  const char* port;
  PrinterClass expected;
};

void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name << " | " << c.driver << " | " << c.port; }

constexpr auto R = PrinterClass::Receipt;
constexpr auto O = PrinterClass::Other;
constexpr auto V = PrinterClass::Virtual;

class Classification : public testing::TestWithParam<ClassCase> {};

TEST_P(Classification, DecidesTheClass) {
  const auto& c = GetParam();
  const auto p = classify_printer(c.name, true, c.driver, c.port);
  EXPECT_EQ(printer_class_text(p.printer_class), std::string(printer_class_text(c.expected)));
  // The four inputs are kept unchanged and lastOk starts false.
  EXPECT_EQ(p.name, c.name);
  EXPECT_EQ(p.driver, c.driver);
  EXPECT_EQ(p.port, c.port);
  EXPECT_TRUE(p.is_default);
  EXPECT_FALSE(p.last_ok);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, Classification, testing::Values(
    ClassCase{"Microsoft Print to PDF", "Microsoft Print To PDF", "PORTPROMPT:", V},
    ClassCase{"Fax", "Microsoft Shared Fax Driver", "SHRFAX:", V},
    ClassCase{"OneNote for Windows 10", "Microsoft Software Printer Driver",
              "https://www.onenote.com/print", V},
    ClassCase{"XP-80C", "XP-80C", "USB001", R},
    ClassCase{"EPSON TM-T20II Receipt", "EPSON TM-T20II Receipt5", "ESDPRT001", R},
    ClassCase{"POS-80", "POS-80 Printer", "USB002", R},
    ClassCase{"Star TSP100", "Star TSP100 Cutter", "USB003", R},
    ClassCase{"Canon LBP2900", "Canon LBP2900", "USB004", O}));

INSTANTIATE_TEST_SUITE_P(EdgeCases, Classification, testing::Values(
    // Step 1 trims and upper-cases the port (Unicode): blanks, lower case, an ideographic space, the
    // "fi" ligature that upper-cases to "FI", and the CUPS file device.
    ClassCase{"Generic", "Generic / Text Only", " nul: ", V},
    ClassCase{"Generic", "Generic / Text Only", "\u3000file:\u3000", V},
    ClassCase{"Generic", "Generic / Text Only", "\uFB01le:/tmp/out", V},
    ClassCase{"Generic", "Generic / Text Only", "file:///dev/null", V},
    ClassCase{"Generic", "Generic / Text Only", "nul", O},
    ClassCase{"Generic", "Generic / Text Only", "USB001 NUL:", O},
    // Thermal words need an exact token, "-", or a digit after the word.
    ClassCase{"Receipts Printer", "", "USB001", O},
    ClassCase{"Receipt-58", "", "USB001", R},
    ClassCase{"POS58", "", "USB001", R},
    ClassCase{"Kassa-POS", "", "USB001", R},
    ClassCase{"Kassapos", "", "USB001", O},
    ClassCase{"Nonthermal", "", "USB001", O},
    ClassCase{"Receipt_", "", "USB001", R},
    ClassCase{"Position Label", "", "USB001", O},
    ClassCase{"ESC/POS Printer", "", "USB001", R},
    ClassCase{"Thermal", "", "USB001", R},
    // Virtual words are tested before receipt words.
    ClassCase{"PDF Receipt", "", "USB001", V},
    ClassCase{"XP-80 Fax", "", "USB001", V},
    ClassCase{"Receipt", "Document Writer", "USB001", V},
    ClassCase{"Send-To", "", "USB001", O},
    // Cyrillic words and prefixes, in any case.
    ClassCase{"Термопринтер", "", "USB001", R},
    ClassCase{"ТЕРМОПРИНТЕР", "", "USB001", R},
    ClassCase{"Чековый принтер", "", "USB001", R},
    ClassCase{"Принтер чек", "", "USB001", R},
    ClassCase{"Принтер чеки", "", "USB001", O},
    // Paper pairs and tokens.
    ClassCase{"Printer 80 mm", "", "USB001", R},
    ClassCase{"Printer 58 ММ", "", "USB001", R},
    ClassCase{"Printer 80MM", "", "USB001", R},
    ClassCase{"Printer 80-mm", "", "USB001", O},
    ClassCase{"Printer 80 x mm", "", "USB001", O},
    ClassCase{"Printer 81 mm", "", "USB001", O},
    // Token shapes: fewer than three characters never fire.
    ClassCase{"TM88", "", "USB001", R},
    ClassCase{"RP58", "", "USB001", R},
    ClassCase{"RP", "", "USB001", O},
    ClassCase{"TSP1", "", "USB001", R},
    ClassCase{"TSP", "", "USB001", O},
    ClassCase{"SRP-350", "", "USB001", R},
    // Brand pairs.
    ClassCase{"EPSON L3150", "EPSON L3150", "USB001", O},
    ClassCase{"EPSON TMT88", "", "USB001", R},
    ClassCase{"Star Micronics", "Star TSP", "USB001", O},
    ClassCase{"Star SP700", "Star SP700", "USB001", O},
    // The driver counts like the name.
    ClassCase{"Kitchen", "Star Micronics TSP143IIIU", "USB001", R}));

INSTANTIATE_TEST_SUITE_P(InTheWild, Classification, testing::Values(
    ClassCase{"Microsoft XPS Document Writer", "Microsoft XPS Document Writer v4", "PORTPROMPT:", V},
    ClassCase{"Send To OneNote 2016", "Send to Microsoft OneNote 16 Driver", "nul:", V},
    ClassCase{"AnyDesk Printer", "AnyDesk v4 Printer Driver", "AD_Port", V},
    ClassCase{"Snagit 2023", "Snagit 23 Printer", "C:\\ProgramData\\TechSmith\\Snagit 23\\PrinterPort", V},
    ClassCase{"PDF", "Generic CUPS-PDF Printer (w/ options)", "cups-pdf:/", V},
    ClassCase{"XPrinter XP-58IIH", "XP-58", "USB001", R},
    ClassCase{"Xprinter_XP-365B", "Local Raw Printer", "usb://Xprinter/XP-365B", R},
    ClassCase{"RONGTA RP326", "RONGTA 80mm Series Printer", "USB001", R},
    ClassCase{"Sunmi Cloud Printer", "", "socket://192.168.1.60:9100", R},
    ClassCase{"BIXOLON SRP-350plusIII", "BIXOLON SRP-350plusIII", "USB001", R},
    ClassCase{"Posiflex PP8800", "Posiflex PP8800", "USB001", R},
    ClassCase{"Citizen CT-S310II", "CT-S310II", "USB001", R},
    ClassCase{"HP_LaserJet_Pro_M404", "HP LaserJet Pro M404-M405 PCL-6", "hp:/usb/HP_LaserJet_Pro_M404", O},
    ClassCase{"Brother_HL-L2350DW_series", "Brother HL-L2350DW series, using brlaser v6",
              "usb://Brother/HL-L2350DW%20series?serial=E78", O},
    ClassCase{"Zebra_ZD420", "Zebra ZPL Label Printer", "usb://Zebra%20Technologies/ZTC%20ZD420", O},
    ClassCase{"GP-58", "Local Raw Printer", "socket://192.168.1.61:9100", O},
    ClassCase{"Kitchen", "Local Raw Printer", "socket://192.168.1.62:9100", O}));

// The tokenizer keeps letters, numbers (Unicode), "-" and "/".
struct TokenCase {
  const char* text;
  std::vector<std::string> tokens;
};

class Tokens : public testing::TestWithParam<TokenCase> {};

TEST_P(Tokens, SplitsAtOtherCharacters) { EXPECT_EQ(printer_name_tokens(GetParam().text), GetParam().tokens); }

INSTANTIATE_TEST_SUITE_P(Table, Tokens, testing::Values(
    TokenCase{"epson tm-t20ii receipt/80mm, pos", {"epson", "tm-t20ii", "receipt/80mm", "pos"}},
    TokenCase{"", {}},
    TokenCase{"  ,, ;", {}},
    TokenCase{"a_b.c(d)", {"a", "b", "c", "d"}},
    TokenCase{"x--y//z", {"x--y//z"}},
    TokenCase{"a\tb\u00A0c\u3000d", {"a", "b", "c", "d"}},
    TokenCase{"термо-58мм", {"термо-58мм"}},
    // Letter numbers (Roman twelve), other numbers (one half) and Arabic-Indic digits are numbers.
    TokenCase{"\u216B\u00BDx \u0663\u0664", {"\u216B\u00BDx", "\u0663\u0664"}},
    // An emoji is neither letter nor number; a combining dot above is not alphabetic.
    TokenCase{"\U0001F600pos", {"pos"}},
    TokenCase{"pi\u0307n", {"pi", "n"}}));

TEST(UnicodeCase, FullMappingsOfTheRootLocale) {
  EXPECT_EQ(unicode_lower("\u0130"), "i\u0307");
  EXPECT_EQ(unicode_upper("stra\u00DFe"), "STRASSE");
  EXPECT_EQ(unicode_lower("ТЕРМО Printer"), "термо printer");
  // Greek final sigma lowers by its position in the word.
  EXPECT_EQ(unicode_lower("\u039F\u03A3 \u03A3\u039F"), "\u03BF\u03C2 \u03C3\u03BF");
}

TEST(UnicodeCase, TrimsWhiteSpaceAndChecksUtf8) {
  EXPECT_EQ(trim_unicode_white_space("\u3000\t a b \u2028"), "a b");
  EXPECT_EQ(trim_unicode_white_space(" \u200B "), "\u200B");  // zero width space is no white space
  EXPECT_EQ(trim_unicode_white_space("   "), "");
  EXPECT_TRUE(is_valid_utf8_text("Термо"));
  EXPECT_FALSE(is_valid_utf8_text("\xff"));
  EXPECT_FALSE(is_valid_utf8_text("\xed\xa0\x80"));  // a surrogate is no character
  EXPECT_FALSE(is_valid_utf8_text("\xd0"));          // cut sequence
  EXPECT_EQ(utf8_with_replacement("a\xff" "b"), "a\uFFFD" "b");
}

}  // namespace
