// The full-screen chat's own widgets without drawing: the multi-line input area (lines of UTF-8
// text and a cursor) and the wrapping of the transcript into screen rows by display width.
// Pure; the interface thread's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ai/terminal_tui/tui_state.hpp"

namespace zelt::terminal_tui {

class TextArea {
 public:
  // Inserts `text` (one or more characters, no line break) at the cursor.
  void insert(std::string_view text);
  // Splits the line at the cursor.
  void new_line();
  // Removes the character before the cursor, joining lines at a line's start.
  void backspace();
  void move_left();
  void move_right();
  // The lines joined with line breaks.
  std::string text() const;
  bool empty() const { return lines_.size() == 1 && lines_.front().empty(); }
  void clear();
  const std::vector<std::string>& lines() const { return lines_; }
  std::size_t cursor_line() const { return line_; }
  // Byte offset of the cursor in its line.
  std::size_t cursor_byte() const { return byte_; }

 private:
  std::vector<std::string> lines_{std::string()};
  std::size_t line_ = 0;
  std::size_t byte_ = 0;
};

// One screen row of the transcript with the style of its line.
struct TranscriptRow {
  std::string text;
  ChatLineKind kind = ChatLineKind::Notice;
  bool operator==(const TranscriptRow&) const = default;
};

// Every line split at its line breaks ("\n" or "\r\n"; none added for a final break), the first
// piece with the kind's prefix ("AI: ", "· ", "💭 "), further pieces with three spaces.
std::vector<TranscriptRow> transcript_pieces(const std::vector<ChatLine>& lines);

// `pieces` wrapped to rows of at most `width` display columns (leading white space kept).
std::vector<TranscriptRow> wrap_rows(const std::vector<TranscriptRow>& pieces, std::size_t width);

// The display width of UTF-8 `text` (wide characters count two).
std::size_t display_width(std::string_view text);

}  // namespace zelt::terminal_tui
