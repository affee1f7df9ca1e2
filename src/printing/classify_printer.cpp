/*
 * Classifies a printer by fixed word lists. A virtual port prefix decides first. Otherwise the
 * lower-cased name and driver text is split into tokens and tested in order: virtual words, then
 * receipt makers, thermal words, receipt model shapes, paper widths and brand-model pairs. The
 * first test that fires decides, and Other remains when none does. Virtual tests run before
 * receipt tests, so "pos to pdf" is Virtual. The tokenizer decodes UTF-8 itself, so Cyrillic words
 * such as термо stay whole tokens.
 */
#include "printing/classify_printer.hpp"

#include <algorithm>
#include <array>

#include "printing/unicode_case.hpp"

namespace zavo_crm_lib {

namespace {

// Prefixes of the trimmed, upper-cased port that mark a virtual printer (print to file, fax, ...).
constexpr std::array<std::string_view, 6> kVirtualPorts{"PORTPROMPT:", "NUL:", "XPSPORT:", "SHRFAX:", "FILE:",
                                                        "NE00:"};
// Words of virtual printers. Those with a blank are searched in the whole text, the others are token
// prefixes.
constexpr std::array<std::string_view, 9> kVirtualWords{"print to pdf", "pdf",  "onenote",
                                                        "fax",          "xps",  "send to",
                                                        "anydesk",      "document writer", "snagit"};
// Receipt printer makers and models: token prefixes.
constexpr std::array<std::string_view, 12> kModelWords{"xprinter", "rongta",  "sunmi",   "bixolon",
                                                       "gprinter", "hprt",    "citizen", "zjiang",
                                                       "munbyn",   "goojprt", "posiflex", "sewoo"};
// Matched only through thermal_word_fires, so "pos" fires on "pos", "pos-58" or "pos5" but not on
// "poster".
constexpr std::array<std::string_view, 7> kThermalWords{"pos",    "receipt", "thermal", "esc/pos",
                                                        "escpos", "чек",     "термо"};
// Plain token prefixes with any continuation: "термопринтер" and "чековый" both fire.
constexpr std::array<std::string_view, 2> kThermalTokenPrefixes{"термо", "чеков"};
// Compared as whole tokens; "58 mm", split by a blank, is caught by has_paper_pair instead.
constexpr std::array<std::string_view, 4> kPaperTokens{"58mm", "80mm", "58мм", "80мм"};
constexpr std::array<std::string_view, 3> kModelPrefixes{"tm-", "xp-", "srp-"};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// False for an index past the end, so a bare "tm" or "pos" token is never read out of range.
bool digit_at(std::string_view token, std::size_t index) {
  return token.size() > index && is_ascii_digit(token[index]);
}

template <std::size_t N>
bool any_token_starts_with(const std::vector<std::string>& tokens, const std::array<std::string_view, N>& words) {
  return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& t) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return t.starts_with(w); });
  });
}

// Trimmed and upper-cased first, so " file:" and "nul:" match as well.
bool is_virtual_port(const std::string& port) {
  const std::string upper = unicode_upper(trim_unicode_white_space(port));
  return std::any_of(kVirtualPorts.begin(), kVirtualPorts.end(),
                     [&](std::string_view p) { return upper.starts_with(p); });
}

bool has_virtual_word(const std::string& text, const std::vector<std::string>& tokens) {
  for (std::string_view w : kVirtualWords) {
    // A word with a blank can never equal a token, since tokens hold no blanks, so it is searched
    // as a substring of the whole text.
    if (w.find(' ') != std::string_view::npos) {
      if (text.find(w) != std::string::npos) return true;
    } else if (std::any_of(tokens.begin(), tokens.end(), [&](const std::string& t) { return t.starts_with(w); })) {
      return true;
    }
  }
  return false;
}

// The token is the word, the word followed by "-", "-" followed by the word, or the word followed
// by an ASCII digit.
bool thermal_word_fires(std::string_view t, std::string_view w) {
  if (t == w) return true;
  if (t.starts_with(w) && t.size() > w.size()) {
    const char next = t[w.size()];
    if (next == '-' || is_ascii_digit(next)) return true;
  }
  // The word at the end after a hyphen: "thermal" fires in "mini-thermal" but not in "nonthermal".
  return t.size() > w.size() && t.ends_with(w) && t[t.size() - w.size() - 1] == '-';
}

bool has_thermal_word(const std::vector<std::string>& tokens) {
  for (const auto& t : tokens) {
    for (std::string_view w : kThermalWords)
      if (thermal_word_fires(t, w)) return true;
  }
  return any_token_starts_with(tokens, kThermalTokenPrefixes);
}

bool has_receipt_shape(const std::vector<std::string>& tokens) {
  for (const auto& t : tokens) {
    if (std::find(kPaperTokens.begin(), kPaperTokens.end(), t) != kPaperTokens.end()) return true;
    if (std::any_of(kModelPrefixes.begin(), kModelPrefixes.end(), [&](std::string_view p) { return t.starts_with(p); }))
      return true;
    // Two-letter stems need a digit right after them: "rp80" and "tm20" fire, while "tmp" does
    // not.
    if ((t.starts_with("rp") || t.starts_with("tm")) && digit_at(t, 2)) return true;
    // "tsp100" and "pos58" fire, while "posh" does not.
    if ((t.starts_with("tsp") || t.starts_with("pos")) && digit_at(t, 3)) return true;
  }
  return false;
}

bool has_paper_pair(const std::vector<std::string>& tokens) {
  // Writing the bound as i + 1 < size avoids underflow on an empty list. Each token is paired with
  // its successor, so "80 mm" fires.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if ((tokens[i] == "58" || tokens[i] == "80") && (tokens[i + 1] == "mm" || tokens[i + 1] == "мм")) return true;
  }
  return false;
}

bool has_brand_pair(const std::vector<std::string>& tokens) {
  auto has = [&](auto pred) { return std::any_of(tokens.begin(), tokens.end(), pred); };
  // Brand and model may be any tokens in any order, and only the "tm" prefix is tested. "epson
  // tmt88" fires here even though "tmt88" fails the digit rule of has_receipt_shape.
  if (has([](const std::string& t) { return t == "epson"; }) &&
      has([](const std::string& t) { return t.starts_with("tm"); }))
    return true;
  // "star" must be a whole token, so "starlight" does not count.
  return has([](const std::string& t) { return t == "star"; }) &&
         has([](const std::string& t) { return t.starts_with("tsp") && digit_at(t, 3); });
}

// The port is tested before any word, so a receipt printer on a FILE: port is still Virtual.
PrinterClass class_of(const std::string& name, const std::string& driver, const std::string& port) {
  if (is_virtual_port(port)) return PrinterClass::Virtual;
  // Name and driver are joined with a blank, so no token spans both.
  const std::string text = unicode_lower(name + " " + driver);
  const auto tokens = printer_name_tokens(text);
  if (has_virtual_word(text, tokens)) return PrinterClass::Virtual;
  if (any_token_starts_with(tokens, kModelWords)) return PrinterClass::Receipt;
  if (has_thermal_word(tokens)) return PrinterClass::Receipt;
  if (has_receipt_shape(tokens)) return PrinterClass::Receipt;
  if (has_paper_pair(tokens)) return PrinterClass::Receipt;
  if (has_brand_pair(tokens)) return PrinterClass::Receipt;
  return PrinterClass::Other;
}

}  // namespace

const char* printer_class_text(PrinterClass c) {
  switch (c) {
    case PrinterClass::Receipt:
      return "receipt";
    case PrinterClass::Virtual:
      return "virtual";
    case PrinterClass::Other:
      break;
  }
  return "other";
}

std::vector<std::string> printer_name_tokens(std::string_view text) {
  const std::string valid = utf8_with_replacement(text);
  std::vector<std::string> tokens;
  std::string current;
  std::size_t i = 0;
  while (i < valid.size()) {
    const std::size_t start = i;
    const auto lead = static_cast<unsigned char>(valid[i]);
    // The length comes from the lead byte alone, and continuation bytes are taken unchecked, so
    // the input must be the valid UTF-8 made above.
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = 0;
    if (len == 1) {
      c = lead;
    } else {
      // The mask keeps the lead's payload bits, and each continuation byte adds six. For 0xD1
      // 0x87, 0xD1 & 0x1F = 0x11, and (0x11 << 6) | 0x07 gives U+0447.
      c = lead & (0xFF >> (len + 1));
      for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    }
    i += len;
    if (c == U'-' || c == U'/' || is_letter_or_number(c)) {
      // The original bytes are appended, not the code point, so tokens stay UTF-8.
      current.append(valid, start, len);
    } else if (!current.empty()) {
      tokens.push_back(std::move(current));
      // Clearing after the move puts current in a known empty state for the next token.
      current.clear();
    }
  }
  // A token reaching the end of the text has no separator after it and is flushed here.
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

SystemPrinter classify_printer(std::string name, bool is_default, std::string driver, std::string port) {
  SystemPrinter p;
  // Classified before the moves below take the argument strings.
  p.printer_class = class_of(name, driver, port);
  p.name = std::move(name);
  p.is_default = is_default;
  p.driver = std::move(driver);
  p.port = std::move(port);
  p.last_ok = false;
  return p;
}

}  // namespace zavo_crm_lib
