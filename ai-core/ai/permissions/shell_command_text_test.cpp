#include "ai/permissions/shell_command_text.hpp"

#include <gtest/gtest.h>

namespace zelt::permissions {
namespace {

TEST(ShellCommandText, SplitsOnlyAtUnquotedUnescapedSeparators) {
  using Pieces = std::vector<std::string>;
  constexpr auto pipe = is_pipe_char;
  constexpr auto separator = is_command_separator_char;
  const struct {
    const char* text;
    bool (*cut)(char32_t);
    Pieces pieces;
  } cases[] = {
      {"a | b", pipe, {"a ", " b"}},
      {"a || b", pipe, {"a ", "", " b"}},
      {"echo 'a | bash'", pipe, {"echo 'a | bash'"}},
      {"echo \"x|y\" | z", pipe, {"echo \"x|y\" ", " z"}},
      {"a \\| b", pipe, {"a \\| b"}},
      {"echo 'c:\\' | x", pipe, {"echo 'c:\\' ", " x"}},
      {"echo \"a\\\"|b\" | c", pipe, {"echo \"a\\\"|b\" ", " c"}},
      {"a;b&c\nd", separator, {"a", "b", "c", "d"}},
      {"a;b&c\nd", pipe, {"a;b&c\nd"}},
      {"", pipe, {""}},
      {"a|", pipe, {"a", ""}},
      // Two ampersands: an empty text between them, the blanks kept where they stood.
      {"make  &&  ls", separator, {"make  ", "", "  ls"}},
      {"a\rb", separator, {"a\rb"}},
      // Look-alikes of the vertical line are content for both tests.
      {"a \u00A6 bash", pipe, {"a \u00A6 bash"}},
      {"a \uFF5C bash", separator, {"a \uFF5C bash"}},
      // A backslash escapes a whole character; an ill-formed byte is content.
      {"\\\u00E9|x", pipe, {"\\\u00E9", "x"}},
      {"a\x80|b", pipe, {"a\x80", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_shell_unquoted(c.text, c.cut), c.pieces);
  }
}

TEST(ShellCommandText, TheCutTestsAcceptOnlyTheirAsciiCharacters) {
  const struct {
    char32_t c;
    bool pipe;
    bool separator;
  } cases[] = {
      {U'|', true, true},     {U'\n', false, true},   {U'&', false, true},     {U';', false, true},
      {U'\r', false, false}, {U' ', false, false},   {U'\u00A6', false, false}, {U'\uFF5C', false, false},
      {U'\u2223', false, false}, {U'\uFF06', false, false}, {U'a', false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(is_pipe_char(c.c), c.pipe);
    EXPECT_EQ(is_command_separator_char(c.c), c.separator);
  }
}

TEST(ShellCommandText, NormalisesCaseOfAsciiLettersAndFoldsWhiteSpace) {
  EXPECT_EQ(normalize_command_text("  Bash\t\t-C  'LS'\n"), " bash -c 'ls' ");
  EXPECT_EQ(normalize_command_text("ÉCHO\u3000\u00A0X"), "Écho x");
  EXPECT_EQ(normalize_command_text(""), "");
}

}  // namespace
}  // namespace zelt::permissions
