/*
 * Cleans the texts that enter an attempt record: clamp_text works on whole UTF-8 code points
 * through the Unicode helpers, while clean_label filters single bytes.
 */
#include "records/attempt_text.hpp"

#include "records/unicode_text.hpp"

namespace zavo_crm_lib {

std::string clamp_text(std::string_view text) {
  std::string_view head = first_characters(text, kDetailMaxChars);
  std::string replaced;
  replaced.reserve(head.size());
  std::size_t pos = 0;
  while (pos < head.size()) {
    char32_t c = next_code_point(head, pos);
    // Control characters become blanks before the trim, so "\tabc\n" gives "abc", while a tab in
    // the middle stays as a blank.
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) c = U' ';
    append_utf8(replaced, c);
  }
  return std::string(trim_white_space(replaced));
}

std::string clean_label(std::string_view text, std::size_t limit) {
  std::string out;
  // Each byte of a multi-byte UTF-8 character falls outside every kept range, so such characters
  // vanish whole.
  for (char c : text) {
    if (out.size() >= limit) break;
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '#' || c == '-';
    if (keep) out += c;
  }
  return out;
}

}  // namespace zavo_crm_lib
