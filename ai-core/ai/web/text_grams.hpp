// Character-gram sets of texts, for the relevance of a page block to a query: the letters and
// digits of a text, lower-cased, alone and in neighbouring pairs. Pure, any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace zelt::web {

// One gram: a character alone (second = kNoSecond) or two neighbours, packed as first << 32 |
// second.
using TextGram = std::uint64_t;
inline constexpr std::uint32_t kNoSecond = 0xFFFFFFFFu;
using TextGramSet = std::unordered_set<TextGram>;

// The grams of `text`: every Unicode alphabetic or numeric character (others dropped first), in
// its lower-case form, and every pair of neighbours of that filtered sequence.
TextGramSet text_gram_set(std::string_view text);

// 2·|A ∩ B| / (|A| + |B|); 0 when either set is empty.
double gram_similarity(const TextGramSet& a, const TextGramSet& b);

}  // namespace zelt::web
