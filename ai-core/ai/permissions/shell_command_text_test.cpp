#include "ai/permissions/shell_command_text.hpp"

#include <gtest/gtest.h>

namespace zelt::permissions {
namespace {

TEST(ShellCommandText, SplitsOnlyAtUnquotedUnescapedSeparators) {
  using Pieces = std::vector<std::string>;
  const struct {
    const char* text;
    const char* separators;
    Pieces pieces;
  } cases[] = {
      {"a | b", "|", {"a ", " b"}},
      {"a || b", "|", {"a ", "", " b"}},
      {"echo 'a | bash'", "|", {"echo 'a | bash'"}},
      {"echo \"x|y\" | z", "|", {"echo \"x|y\" ", " z"}},
      {"a \\| b", "|", {"a \\| b"}},
      {"echo 'c:\\' | x", "|", {"echo 'c:\\' ", " x"}},
      {"echo \"a\\\"|b\" | c", "|", {"echo \"a\\\"|b\" ", " c"}},
      {"a;b&c\nd", "\n&;|", {"a", "b", "c", "d"}},
      {"", "|", {""}},
      {"a|", "|", {"a", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_shell_unquoted(c.text, c.separators), c.pieces);
  }
}

TEST(ShellCommandText, NormalisesCaseOfAsciiLettersAndFoldsWhiteSpace) {
  EXPECT_EQ(normalize_command_text("  Bash\t\t-C  'LS'\n"), " bash -c 'ls' ");
  EXPECT_EQ(normalize_command_text("ÉCHO\u3000\u00A0X"), "Écho x");
  EXPECT_EQ(normalize_command_text(""), "");
}

TEST(ShellCommandText, WordsBetweenUnicodeWhiteSpace) {
  EXPECT_EQ(split_unicode_words("  sudo\u3000-u root\tbash  "),
            (std::vector<std::string_view>{"sudo", "-u", "root", "bash"}));
  EXPECT_TRUE(split_unicode_words(" \t ").empty());
}

}  // namespace
}  // namespace zelt::permissions
