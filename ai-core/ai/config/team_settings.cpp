#include "ai/config/team_settings.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zelt::config {
namespace {

// The Unicode White_Space characters.
bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The code point starting at `text[i]` and its length in bytes. A byte that starts no valid
// sequence stands for itself (length 1), so it is never taken for white space.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t n = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    cp = b0 & 0x07;
  } else {
    return {0xFFFD, 1};
  }
  if (i + n > text.size()) return {0xFFFD, 1};
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, n};
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// `text` without the white space at either end.
std::string_view trimmed(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [cp, n] = code_point_at(text, begin);
    if (!is_white_space(cp)) break;
    begin += n;
  }
  // The end of the last code point that is not white space.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    const auto [cp, n] = code_point_at(text, i);
    i += n;
    if (!is_white_space(cp)) end = i;
  }
  return text.substr(begin, end - begin);
}

// The pieces of `text` between commas and white space, each lowered in A-Z; empty pieces dropped.
std::vector<std::string> pieces(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, n] = code_point_at(text, i);
    if (cp == U',' || is_white_space(cp)) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current += lowered(text.substr(i, n));
    }
    i += n;
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

}  // namespace

bool is_remote_admin_source(const TeamSettings& settings, std::string_view source) {
  const std::string wanted = lowered(trimmed(source));
  if (wanted.empty()) return false;
  for (const std::string& piece : pieces(settings.remote_admin_sources)) {
    if (piece.back() == '*') {
      if (std::string_view(wanted).starts_with(std::string_view(piece).substr(0, piece.size() - 1))) return true;
    } else if (piece == wanted) {
      return true;
    }
  }
  return false;
}

}  // namespace zelt::config
