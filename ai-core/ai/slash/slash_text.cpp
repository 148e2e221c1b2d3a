#include "ai/slash/slash_text.hpp"

#include "base/utf8.hpp"

namespace zelt::slash::detail {

std::string_view trim(std::string_view text) { return base::trim_unicode_space(text); }

namespace {
// Length of the white-space character at `at`, or 0 when none starts there.
std::size_t space_at(std::string_view text, std::size_t at) {
  const auto step = base::decode_utf8_at(text, at);
  return step.valid && base::is_unicode_space(step.code_point) ? step.length : 0;
}
std::size_t step_at(std::string_view text, std::size_t at) { return base::decode_utf8_at(text, at).length; }
}  // namespace

std::vector<std::string_view> tokens(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (const auto n = space_at(text, i)) {
      i += n;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && space_at(text, i) == 0) i += step_at(text, i);
    out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::pair<std::string_view, std::string_view> split_first_word(std::string_view text) {
  text = trim(text);
  std::size_t i = 0;
  while (i < text.size()) {
    if (const auto n = space_at(text, i)) return {text.substr(0, i), trim(text.substr(i + n))};
    i += step_at(text, i);
  }
  return {text, {}};
}

bool is_ascii_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace zelt::slash::detail
