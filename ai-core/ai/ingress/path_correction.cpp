#include "ai/ingress/path_correction.hpp"

#include <algorithm>
#include <vector>

#include "ai/ingress/correction_rewrite.hpp"
#include "ai/ingress/typo_match.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::ingress {

namespace {

// The token without the quote and bracket marks at its ends.
std::string_view strip_marks(std::string_view text) {
  const auto inner = trim_quote_range(text, {0, text.size()});
  return text.substr(inner.start, inner.end - inner.start);
}

std::string_view last_part(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool has_extension(std::string_view text) {
  const auto dot = text.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = text.substr(dot + 1);
  return !ext.empty() && ext.size() <= 8 &&
         std::all_of(ext.begin(), ext.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && base::ascii_lower(a) == base::ascii_lower(b);
}

}  // namespace

std::optional<std::string> suggest_path_correction(std::string_view token, std::span<const std::string> candidates) {
  const std::string_view stripped = strip_marks(base::trim_unicode_space(token));
  if (stripped.empty()) return std::nullopt;
  std::string text(stripped);
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text.starts_with("./")) {
    if (text == "./") return std::nullopt;
    text.erase(0, 2);
  }
  if (text.starts_with("/") || text.starts_with("~")) return std::nullopt;
  for (std::size_t start = 0;;) {
    const auto slash = text.find('/', start);
    if (std::string_view(text).substr(start, slash - start) == "..") return std::nullopt;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  const bool nested = text.find('/') != std::string::npos;
  if (!nested && !has_extension(text)) return std::nullopt;
  if (candidates.empty()) return std::nullopt;
  for (const auto& candidate : candidates)
    if (equal_ignoring_ascii_case(candidate, text) || equal_ignoring_ascii_case(last_part(candidate), text))
      return std::nullopt;
  if (nested) return unique_one_edit_match(text, candidates);

  std::vector<std::string> names;
  names.reserve(candidates.size());
  for (const auto& candidate : candidates) names.emplace_back(last_part(candidate));
  const auto name = unique_one_edit_match(text, std::span<const std::string>(names));
  if (!name) return std::nullopt;
  std::optional<std::string> found;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (names[i] != *name) continue;
    if (found) return std::nullopt;
    found = candidates[i];
  }
  return found;
}

}  // namespace zelt::ingress
