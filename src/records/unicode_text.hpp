// Small UTF-8 helpers for the record rules: validity, the Unicode White_Space property, trimming and
// cutting a text at a number of characters (Unicode scalar values, not bytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zavo_crm_lib {

bool is_valid_utf8(std::string_view text);

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t c);

// Decodes the character at `pos` of valid UTF-8 text and advances `pos` past it. Bytes that are not
// valid UTF-8 decode as U+FFFD, one byte at a time.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// Removes leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

// The first `count` characters of the text.
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace zavo_crm_lib
