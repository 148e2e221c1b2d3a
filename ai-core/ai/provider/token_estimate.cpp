#include "ai/provider/token_estimate.hpp"

#include "base/utf8.hpp"

namespace zelt::provider {

std::uint64_t estimate_text_tokens(std::string_view text) {
  if (text.empty()) return 0;
  std::uint64_t cjk = 0, others = 0;
  base::for_each_code_point(text, [&](char32_t cp) {
    const bool is_cjk = (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                        (cp >= 0xFF00 && cp <= 0xFFEF);
    ++(is_cjk ? cjk : others);
  });
  const std::uint64_t v = (2 * others + 6) / 7 + 2 * cjk;  // ceil(others / 3.5) + 2 × CJK
  return (33 * v + 39) / 40;
}

}  // namespace zelt::provider
