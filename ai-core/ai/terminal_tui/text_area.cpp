#include "ai/terminal_tui/text_area.hpp"

#include <cwchar>

namespace zelt::terminal_tui {

namespace {

std::size_t char_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// The code point at the start of `text` and its length in bytes.
std::pair<char32_t, std::size_t> decode(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t n = std::min(char_length(lead), text.size());
  if (n == 1) return {lead, 1};
  char32_t cp = lead & (0xFF >> (n + 1));
  for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return {cp, n};
}

std::size_t char_width(char32_t cp) {
  const int w = ::wcwidth(static_cast<wchar_t>(cp));
  return w < 0 ? 1 : static_cast<std::size_t>(w);
}

const char* prefix_of(ChatLineKind kind) {
  switch (kind) {
    case ChatLineKind::Assistant:
      return "AI: ";
    case ChatLineKind::Thinking:
      return "💭 ";
    case ChatLineKind::Notice:
      break;
  }
  return "· ";
}

}  // namespace

void TextArea::insert(std::string_view text) {
  lines_[line_].insert(byte_, text);
  byte_ += text.size();
}

void TextArea::new_line() {
  std::string rest = lines_[line_].substr(byte_);
  lines_[line_].resize(byte_);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(line_) + 1, std::move(rest));
  ++line_;
  byte_ = 0;
}

void TextArea::backspace() {
  if (byte_ == 0) {
    if (line_ == 0) return;
    byte_ = lines_[line_ - 1].size();
    lines_[line_ - 1] += lines_[line_];
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(line_));
    --line_;
    return;
  }
  std::size_t start = byte_ - 1;
  while (start > 0 && (static_cast<unsigned char>(lines_[line_][start]) & 0xC0) == 0x80) --start;
  lines_[line_].erase(start, byte_ - start);
  byte_ = start;
}

void TextArea::move_left() {
  if (byte_ == 0) return;
  --byte_;
  while (byte_ > 0 && (static_cast<unsigned char>(lines_[line_][byte_]) & 0xC0) == 0x80) --byte_;
}

void TextArea::move_right() {
  const std::string& line = lines_[line_];
  if (byte_ >= line.size()) return;
  byte_ += std::min(char_length(static_cast<unsigned char>(line[byte_])), line.size() - byte_);
}

std::string TextArea::text() const {
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines_[i];
  }
  return out;
}

void TextArea::clear() {
  lines_ = {std::string()};
  line_ = byte_ = 0;
}

std::vector<TranscriptRow> transcript_pieces(const std::vector<ChatLine>& lines) {
  std::vector<TranscriptRow> rows;
  for (const ChatLine& line : lines) {
    std::string_view rest = line.text;
    bool first = true;
    do {
      const std::size_t nl = rest.find('\n');
      std::string_view piece = rest.substr(0, nl);
      if (piece.ends_with('\r')) piece.remove_suffix(1);
      rows.push_back({std::string(first ? prefix_of(line.kind) : "   ") + std::string(piece), line.kind});
      first = false;
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    } while (!rest.empty());
  }
  return rows;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  while (!text.empty()) {
    const auto [cp, n] = decode(text);
    width += char_width(cp);
    text.remove_prefix(n);
  }
  return width;
}

std::vector<TranscriptRow> wrap_rows(const std::vector<TranscriptRow>& pieces, std::size_t width) {
  if (width == 0) width = 1;
  std::vector<TranscriptRow> rows;
  for (const auto& piece : pieces) {
    std::string_view rest = piece.text;
    std::string row;
    std::size_t used = 0;
    while (!rest.empty()) {
      const auto [cp, n] = decode(rest);
      const std::size_t w = char_width(cp);
      if (used + w > width && used > 0) {
        rows.push_back({std::move(row), piece.kind});
        row.clear();
        used = 0;
      }
      row.append(rest.substr(0, n));
      used += w;
      rest.remove_prefix(n);
    }
    rows.push_back({std::move(row), piece.kind});
  }
  return rows;
}

}  // namespace zelt::terminal_tui
