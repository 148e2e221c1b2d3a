#include "base/debug_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zelt::base {
namespace {

TEST(DebugQuotedTest, EscapesAsTheErrorLineAndDiagnosticFormsExpect) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    const char* shown;
  } cases[] = {
      {"", R"("")"},
      {"请同时指定 --tls-cert 与 --tls-key", R"("请同时指定 --tls-cert 与 --tls-key")"},
      {"say \"hi\" it's", R"("say \"hi\" it's")"},
      {"C:\\path", R"("C:\\path")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {"nul\0end"s, R"("nul\0end")"},
      {"bell\x07 esc\x1b del\x7f", R"("bell\u{7} esc\u{1b} del\u{7f}")"},
      {"e\u0301", R"("e\u{301}")"},             // combining acute accent
      {"zero\u200bwidth", R"("zero\u{200b}width")"},  // format character
      {"line\u2028sep", R"("line\u{2028}sep")"},
      {"unassigned \U000E0080", R"("unassigned \u{e0080}")"},
      {"emoji 🔍 ✓", R"("emoji 🔍 ✓")"},
      {"bad \xff byte", R"("bad \u{fffd} byte")"},
      {"cut \xe4\xb8", R"("cut \u{fffd}\u{fffd}")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(debug_quoted(c.text), c.shown);
  }
}

TEST(EscapeControlCharactersTest, EscapesControlCharactersOnlyAndAddsNoQuotes) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    const char* shown;
  } cases[] = {
      {"plain 中文 e\u0301 \u200b", "plain 中文 e\u0301 \u200b"},
      {R"(say "hi" C:\path)", R"(say "hi" C:\path)"},
      {"a\nb\rc\td", R"(a\nb\rc\td)"},
      {"nul\0end"s, R"(nul\0end)"},
      {"\x1b[31mred\x1b[0m\x07", R"(\u{1b}[31mred\u{1b}[0m\u{7})"},
      {"del\x7f c1\u0085", R"(del\u{7f} c1\u{85})"},
      {"bad \xff", R"(bad \u{fffd})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(escape_control_characters(c.text), c.shown);
  }
}

TEST(DebugQuotedTest, AppendsAfterExistingText) {
  std::string out = "Error: ";
  append_debug_quoted(out, "x");
  EXPECT_EQ(out, "Error: \"x\"");
}

}  // namespace
}  // namespace zelt::base
