// Agent replies are Markdown; chat platforms either render a small HTML subset (Telegram's parse
// mode "HTML") or show text as it is. These pure functions turn a reply into one of the two
// renderings, line by line for blocks and character by character within a line. Characters are
// Unicode scalar values; ill-formed UTF-8 is read with U+FFFD. No state, no failure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::remote {

// Which rendering `adapt_markdown` produces: the Telegram HTML subset, or readable plain text
// (emphasis dropped, bullets as "• ", quotes as "| ", links as "label (address)").
enum class MarkdownTarget { TelegramHtml, PlainText };

// The whole reply rendered for `target`; the result never ends with a line feed.
std::string adapt_markdown(std::string_view text, MarkdownTarget target);

// One line's inline constructs (code, math, emphasis, links) rendered for `target`.
std::string adapt_markdown_inline(std::string_view line, MarkdownTarget target);

// `text` with '&', '<', '>', '"' and '\'' replaced by their HTML entities.
std::string escape_html(std::string_view text);

// Appends the span `enclosed` (rendered inline) to `out`: in HTML wrapped in "<tag>" and "</tag>"
// for `tag` 'b', 'i' or 's'; in plain text as it renders.
void wrap_inline_tag(std::string& out, std::string_view enclosed, char tag, MarkdownTarget target);

// A span that opens with a delimiter at a position and closes at its next occurrence.
struct DelimitedSpan {
  std::u32string content;
  std::size_t next = 0;  // just after the closing delimiter
};

// The span of `chars` opening with `delimiter` at `position`: the content up to the first later
// occurrence of the delimiter, which must not follow the opening directly. Nothing otherwise.
std::optional<DelimitedSpan> find_delimited_span(std::u32string_view chars, std::size_t position,
                                                 std::u32string_view delimiter);

// Appends the trimmed `formula`: in HTML inside "<code>" (escaped), in plain text as it is.
void render_inline_math(std::string& out, std::string_view formula, MarkdownTarget target);

// The leading run of ASCII letters, digits, '+', '-' and '_' of a fence's info text (maybe empty).
std::string fence_language_token(std::string_view info);

}  // namespace zelt::remote
