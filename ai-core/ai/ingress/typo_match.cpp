#include "ai/ingress/typo_match.hpp"

#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::ingress {

std::vector<std::size_t> differing_positions(std::u32string_view a, std::u32string_view b) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) out.push_back(i);
  return out;
}

namespace {

std::u32string folded_code_points(std::string_view text) {
  const std::string lower = base::ascii_lower(text);
  std::u32string out;
  for (std::size_t i = 0; i < lower.size();) {
    const auto step = base::decode_utf8_at(lower, i);
    out.push_back(step.code_point);
    i += step.length;
  }
  return out;
}

bool one_edit(std::u32string_view a, std::u32string_view b) {
  if (a.size() == b.size()) {
    // Bounded: more than two differences can never be one edit.
    std::size_t diffs = 0, first = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] == b[i]) continue;
      if (diffs == 0) first = i;
      if (++diffs > 2) return false;
    }
    if (diffs == 1) return true;
    return diffs == 2 && first + 1 < a.size() && a[first] == b[first + 1] && a[first + 1] == b[first] &&
           a[first + 1] != b[first + 1];
  }
  const std::u32string_view& longer = a.size() > b.size() ? a : b;
  const std::u32string_view& shorter = a.size() > b.size() ? b : a;
  if (longer.size() - shorter.size() != 1) return false;
  std::size_t j = 0;
  bool skipped = false;
  for (std::size_t i = 0; i < longer.size() && j < shorter.size(); ++i) {
    if (longer[i] == shorter[j]) { ++j; continue; }
    if (skipped) return false;
    skipped = true;
  }
  return j == shorter.size();
}

template <typename Word>
std::optional<std::string> match(std::string_view text, std::span<const Word> known) {
  const std::u32string input = folded_code_points(text);
  const std::string lower_input = base::ascii_lower(text);
  std::optional<std::string> found;
  for (const auto& word : known) {
    const std::string_view w = word;
    if (base::ascii_lower(w) == lower_input) continue;
    if (!one_edit(input, folded_code_points(w))) continue;
    if (found) return std::nullopt;
    found = std::string(w);
  }
  return found;
}

}  // namespace

std::optional<std::string> unique_one_edit_match(std::string_view text, std::span<const std::string> known) {
  return match(text, known);
}
std::optional<std::string> unique_one_edit_match(std::string_view text, std::span<const std::string_view> known) {
  return match(text, known);
}

}  // namespace zelt::ingress
