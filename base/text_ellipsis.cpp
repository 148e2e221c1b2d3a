#include "base/text_ellipsis.hpp"

#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::base {

std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars) {
  return cut_chars(trim_unicode_space(text), max_chars, "\u2026");
}

}  // namespace zelt::base
