// UTF-8 validity of names that come from the file system or the environment.
#pragma once

#include <string_view>

namespace zelt::i18n {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace zelt::i18n
