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

std::string truncate_with_marker(std::string text, std::size_t limit) {
  // One pass: find the byte where character number `limit` begins; reaching the end first means
  // the text fits.
  std::size_t seen = 0;
  std::size_t cut = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    if (seen == limit) {
      cut = i;
      break;
    }
    ++seen;
  }
  if (cut == text.size()) return text;
  std::string out;
  out.reserve(cut + kTruncationMarker.size());
  out.append(text, 0, cut);
  out.append(kTruncationMarker);
  return out;
}

}  // namespace zelt::base
