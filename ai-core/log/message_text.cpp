#include "log/message_text.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace zelt::log {
namespace {

// Byte length of the first `chars` characters of well-formed UTF-8 `text` (all of it when it is
// shorter).
std::size_t prefix_bytes(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < chars && i < text.size(); ++n) {
    const auto b = static_cast<unsigned char>(text[i]);
    i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  }
  return i < text.size() ? i : text.size();
}

}  // namespace

std::string well_formed_text(std::string_view text) {
  if (base::is_valid_utf8(text)) return std::string(text);
  return base::decode_utf8_lossy(text);
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string cut_log_message(std::string_view text, std::size_t limit) {
  const std::size_t total = char_count(text);
  if (total <= limit) return std::string(text);
  return fmt::format("{}…（截断，原长 {} 字符）", text.substr(0, prefix_bytes(text, limit)), total);
}

std::string single_line_preview(std::string_view text, std::size_t limit) {
  const std::string whole = well_formed_text(text);
  std::string line(base::trim_unicode_space(whole));
  for (char& c : line)
    if (c == '\n') c = ' ';
  if (char_count(line) <= limit) return line;
  line.resize(prefix_bytes(line, limit));
  line += "…";
  return line;
}

}  // namespace zelt::log
