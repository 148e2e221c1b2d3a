#include "ai/agent_org/branch_slug.hpp"

#include <unicode/uchar.h>

#include "base/utf8.hpp"

namespace zelt::agent_org {

std::string slugify_for_branch(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const base::Utf8Step step = base::decode_utf8_at(text, at);
    const auto c = static_cast<UChar32>(step.code_point);
    // Letters and digits in the Unicode sense: the alphabetic property or a numeric category.
    const bool kept = step.valid && (c == '-' || u_isUAlphabetic(c) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
    if (kept)
      out.append(text.substr(at, step.length));
    else
      out.push_back('_');
    at += step.length;
  }
  return out;
}

}  // namespace zelt::agent_org
