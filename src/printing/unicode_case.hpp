// Unicode text rules of the printer list and its classification, over ICU: full lower and upper case
// mapping (root locale, so "İ" lowers to "i̇" and "ß" uppers to "SS"), the letter-or-number test of
// the tokenizer, the White_Space property, and UTF-8 validity.
#pragma once

#include <string>
#include <string_view>

namespace zavo_crm_lib {

// Full Unicode case mapping of UTF-8 text (invalid sequences become U+FFFD first).
std::string unicode_lower(std::string_view text);
std::string unicode_upper(std::string_view text);

// Alphabetic property, or a number (general categories Nd, Nl and No).
bool is_letter_or_number(char32_t c);

// Removes characters of the Unicode White_Space property from both ends of valid UTF-8 text.
std::string_view trim_unicode_white_space(std::string_view text);

bool is_valid_utf8_text(std::string_view text);

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string utf8_with_replacement(std::string_view text);

}  // namespace zavo_crm_lib
