#include "mail/email_address.hpp"

#include "base/utf8.hpp"

namespace zelt::mail {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_local_char(char c) { return is_ascii_alnum(c) || std::string_view("._%+-").find(c) != std::string_view::npos; }
bool is_domain_char(char c) { return is_ascii_alnum(c) || c == '.' || c == '-'; }

// The address around the "@" at `at`, when its last "." has two characters or more after it.
std::string_view address_around(std::string_view text, std::size_t at) {
  std::size_t begin = at;
  while (begin > 0 && is_local_char(text[begin - 1])) --begin;
  std::size_t end = at + 1;
  while (end < text.size() && is_domain_char(text[end])) ++end;
  const std::string_view candidate = text.substr(begin, end - begin);
  const std::size_t dot = candidate.rfind('.');
  if (dot == std::string_view::npos || candidate.size() - dot - 1 < 2) return {};
  return candidate;
}

bool is_edge_punctuation(char c) { return std::string_view(",;()[]<>\"'`").find(c) != std::string_view::npos; }

// Strips white space and the edge punctuation from both ends, in any mix.
std::string_view strip_edges(std::string_view text) {
  for (;;) {
    const std::string_view trimmed = base::trim_unicode_space(text);
    std::size_t begin = 0, end = trimmed.size();
    while (begin < end && is_edge_punctuation(trimmed[begin])) ++begin;
    while (end > begin && is_edge_punctuation(trimmed[end - 1])) --end;
    if (begin == 0 && end == trimmed.size()) return trimmed;
    text = trimmed.substr(begin, end - begin);
  }
}

}  // namespace

std::string extract_email_address(std::string_view text) {
  text = base::trim_unicode_space(text);
  const std::size_t open = text.rfind('<');
  const std::size_t close = text.rfind('>');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open)
    return std::string(base::trim_unicode_space(text.substr(open + 1, close - open - 1)));
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1))
    if (const std::string_view address = address_around(text, at); !address.empty()) return std::string(address);
  return std::string(strip_edges(text));
}

}  // namespace zelt::mail
