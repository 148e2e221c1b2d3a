#include "ai/provider/token_estimate.hpp"

#include "base/utf8.hpp"

namespace zelt::provider {

namespace {

bool is_cjk_code_point(char32_t cp) {
  return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF);
}

bool led_by_e3_to_e9(unsigned char b) { return static_cast<unsigned char>(b - 0xE3) <= 0xE9 - 0xE3; }

}  // namespace

std::uint64_t estimate_text_tokens(std::string_view text) {
  if (text.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::uint64_t cjk = 0, others = 0;
  // The code points are base::for_each_code_point's, read without checks. Two kinds are counted
  // without reading them one by one: a run of ASCII (one code point a byte, never CJK), a word at
  // a time, and three-byte sequences led by 0xE3..0xE9, which always give U+3000..U+9FFF (most
  // Chinese text and its punctuation), by their first byte alone.
  for (std::size_t i = 0; i < size;) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      const std::size_t run = base::ascii_run_length(text, i);
      others += run;
      i += run;
    } else if (led_by_e3_to_e9(b) && size - i >= 3) {
      do {
        ++cjk;
        i += 3;
      } while (size - i >= 3 && led_by_e3_to_e9(p[i]));
    } else {
      const base::LenientUtf8Step step = base::lenient_utf8_step_at(text, i);
      ++(is_cjk_code_point(step.code_point) ? cjk : others);
      i += step.length;
    }
  }
  const std::uint64_t v = (2 * others + 6) / 7 + 2 * cjk;  // ceil(others / 3.5) + 2 × CJK
  return (33 * v + 39) / 40;
}

}  // namespace zelt::provider
