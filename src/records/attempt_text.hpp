// The two cleaners of the texts that enter an attempt record.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zavo_crm_lib {

inline constexpr std::size_t kDetailMaxChars = 160;
inline constexpr std::size_t kLabelMaxChars = 16;

// The first 160 characters, each control character (U+0000..U+001F, U+007F..U+009F) replaced by a
// blank, then Unicode white space trimmed from both ends.
std::string clamp_text(std::string_view text);

// The ASCII letters, digits, '#' and '-' of the text, in order, at most `limit` of them.
std::string clean_label(std::string_view text, std::size_t limit);

}  // namespace zavo_crm_lib
