#include "ai/ingress/compound_request.hpp"

#include <array>
#include <optional>
#include <utility>

#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::ingress {

namespace {

// Tried in this order; "顺便" before "然后顺便", so the head of such a message keeps its "然后".
constexpr std::array<std::string_view, 10> kConnectors{"顺便", "另外", "还有", "以及", "同时",
                                                       "然后顺便", "对了", "btw", "also,", "also "};
constexpr std::array<std::string_view, 5> kSentenceMarks{"。", "！", "!", "；", ";"};

using Parts = std::pair<std::string_view, std::string_view>;

std::optional<Parts> split_at_connector(std::string_view trimmed) {
  // ASCII lower-casing keeps every byte where it was, so positions carry over to the message.
  const std::string lower = base::ascii_lower(trimmed);
  for (std::string_view connector : kConnectors) {
    const auto at = lower.find(connector);
    if (at == std::string::npos || at == 0) continue;
    const std::string_view head = base::trim_unicode_space(trimmed.substr(0, at));
    const std::string_view tail = base::trim_unicode_space(trimmed.substr(at + connector.size()));
    if (!head.empty() && base::count_chars(tail) >= 3) return Parts{head, tail};
  }
  return std::nullopt;
}

std::optional<Parts> split_at_sentence_mark(std::string_view trimmed) {
  for (std::string_view mark : kSentenceMarks) {
    const auto at = trimmed.find(mark);
    if (at == std::string_view::npos) continue;
    const std::string_view head = base::trim_unicode_space(trimmed.substr(0, at + mark.size()));
    const std::string_view tail = base::trim_unicode_space(trimmed.substr(at + mark.size()));
    if (base::count_chars(head) >= 6 && base::count_chars(tail) >= 6) return Parts{head, tail};
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> split_compound_request(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return {};
  std::vector<std::string_view> parts;
  auto cut = split_at_connector(trimmed);
  if (!cut) cut = split_at_sentence_mark(trimmed);
  if (cut) parts = {cut->first, cut->second};
  else parts = {trimmed};
  std::vector<std::string> out;
  for (std::string_view part : parts)
    if (base::count_chars(part) >= 2) out.emplace_back(part);
  return out;
}

std::vector<std::string> split_message_segments(std::string_view text) {
  std::vector<std::string> parts = split_compound_request(text);
  if (parts.size() < 2) return parts;
  std::vector<std::string> segments;
  for (const std::string& part : parts)
    for (std::string& segment : split_message_segments(part)) segments.push_back(std::move(segment));
  return segments;
}

}  // namespace zelt::ingress
