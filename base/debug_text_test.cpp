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

TEST(DebugQuotedTest, AppendsAfterExistingText) {
  std::string out = "Error: ";
  append_debug_quoted(out, "x");
  EXPECT_EQ(out, "Error: \"x\"");
}

}  // namespace
}  // namespace zelt::base
