#include "base/text_truncate.hpp"

namespace zelt::base {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += is_continuation(c) ? 0 : 1;
  return count;
}

namespace {

// The byte where character number `limit` begins; the size when the text fits.
std::size_t cut_point(std::string_view text, std::size_t limit) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    if (seen == limit) return i;
    ++seen;
  }
  return text.size();
}

}  // namespace

std::string_view prefix_chars(std::string_view text, std::size_t limit) {
  return text.substr(0, cut_point(text, limit));
}

std::string_view suffix_chars(std::string_view text, std::size_t limit) {
  std::size_t at = text.size();
  while (limit > 0 && at > 0) {
    --at;
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) --limit;
  }
  return text.substr(at);
}

std::string cut_chars(std::string_view text, std::size_t limit, std::string_view suffix) {
  const std::size_t cut = cut_point(text, limit);
  if (cut == text.size()) return std::string(text);
  std::string out(text.substr(0, cut));
  out.append(suffix);
  return out;
}

std::string truncate_chars(std::string_view text, std::size_t limit) { return cut_chars(text, limit, "\u2026"); }

std::string truncate_with_marker(std::string text, std::size_t limit) {
  const std::size_t cut = cut_point(text, limit);
  if (cut == text.size()) return text;
  std::string out;
  out.reserve(cut + kTruncationMarker.size());
  out.append(text, 0, cut);
  out.append(kTruncationMarker);
  return out;
}

std::string_view prefix_bytes(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  while (cut > 0 && is_continuation(text[cut])) --cut;
  return text.substr(0, cut);
}

std::string truncate_with_note(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  const std::string_view kept = prefix_bytes(text, limit);
  const std::size_t cut = kept.size();
  std::string out(kept);
  out += "\u2026\n\uFF08\u4EC5\u663E\u793A\u524D ";
  out += std::to_string(cut);
  out += " \u5B57\u8282\uFF0C\u5171 ";
  out += std::to_string(count_chars(text));
  out += " \u5B57\u7B26\uFF09";
  return out;
}

}  // namespace zelt::base
