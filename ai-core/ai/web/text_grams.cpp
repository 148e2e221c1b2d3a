#include "ai/web/text_grams.hpp"

#include <unicode/uchar.h>

#include <vector>

#include "base/utf8.hpp"

namespace zelt::web {

namespace {

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_isUAlphabetic(cp)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

TextGram gram(std::uint32_t first, std::uint32_t second) {
  return (static_cast<TextGram>(first) << 32) | second;
}

}  // namespace

TextGramSet text_gram_set(std::string_view text) {
  std::vector<std::uint32_t> kept;
  std::size_t i = 0;
  while (i < text.size()) {
    const base::Utf8Step step = base::decode_utf8_at(text, i);
    i += step.length;
    if (step.valid && is_alphanumeric(step.code_point))
      kept.push_back(static_cast<std::uint32_t>(u_tolower(static_cast<UChar32>(step.code_point))));
  }
  TextGramSet set;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    set.insert(gram(kept[k], kNoSecond));
    if (k + 1 < kept.size()) set.insert(gram(kept[k], kept[k + 1]));
  }
  return set;
}

double gram_similarity(const TextGramSet& a, const TextGramSet& b) {
  if (a.empty() || b.empty()) return 0.0;
  const TextGramSet& small = a.size() <= b.size() ? a : b;
  const TextGramSet& large = a.size() <= b.size() ? b : a;
  std::size_t common = 0;
  for (TextGram g : small) common += large.contains(g) ? 1 : 0;
  return 2.0 * static_cast<double>(common) / static_cast<double>(a.size() + b.size());
}

}  // namespace zelt::web
