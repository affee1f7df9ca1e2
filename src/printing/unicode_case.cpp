/*
 * Unicode helpers over ICU for UTF-8 text. Case mapping and repair go through icu::UnicodeString,
 * whose conversion from UTF-8 turns invalid sequences into U+FFFD. Trimming and the validity check
 * walk the bytes directly with U8_NEXT and U8_PREV, so they never change the text; the trim
 * returns a view into the caller's string.
 */
#include "printing/unicode_case.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace zavo_crm_lib {

namespace {

icu::UnicodeString from_utf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Decodes the code point at byte `i`; an invalid sequence gives a negative value.
UChar32 code_point_at(std::string_view text, std::int32_t& i) {
  UChar32 c = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  U8_NEXT(bytes, i, static_cast<std::int32_t>(text.size()), c);
  return c;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  auto s = from_utf8(text);
  // The root locale applies no language-specific rules, so the same text always maps the same way.
  s.toLower(icu::Locale::getRoot());
  return to_utf8(s);
}

std::string unicode_upper(std::string_view text) {
  auto s = from_utf8(text);
  s.toUpper(icu::Locale::getRoot());
  return to_utf8(s);
}

bool is_letter_or_number(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(cp)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::int32_t begin = 0;
  const auto size = static_cast<std::int32_t>(text.size());
  while (begin < size) {
    std::int32_t next = begin;
    UChar32 c = code_point_at(text, next);
    // An invalid sequence stops the trim as if it were a non-space character, so the trim never
    // cuts into or past bad bytes.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = size;
  while (end > begin) {
    std::int32_t prev = end;
    UChar32 c = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // U8_PREV is bounded by begin, so the backward scan cannot step into the part already trimmed
    // at the front.
    U8_PREV(bytes, begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  // For example, " a " gives "a"; text made only of white space leaves begin at size and gives an
  // empty view.
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool is_valid_utf8_text(std::string_view text) {
  std::int32_t i = 0;
  while (i < static_cast<std::int32_t>(text.size())) {
    // code_point_at moves i past every sequence, invalid ones too, so the loop always ends; empty
    // text is valid.
    if (code_point_at(text, i) < 0) return false;
  }
  return true;
}

std::string utf8_with_replacement(std::string_view text) { return to_utf8(from_utf8(text)); }

}  // namespace zavo_crm_lib
