#include <string>

#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace zelt::base {
namespace {

TEST(UnicodeLower, FullCaseMappingWithoutLocale) {
  const struct {
    const char* text;
    const char* lower;
  } cases[] = {
      {"Pipe To SHELL", "pipe to shell"},
      {"ÄÖÜ ÉCOLE", "äöü école"},
      {"ΟΔΟΣ", "οδος"},           // a final sigma becomes "ς"
      {"İ", "i\xCC\x87"},          // dotted capital I: two code points, not a Turkish "i"
      {"CURL.EXE", "curl.exe"},
      {"已授权 ABC", "已授权 abc"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_unicode_lower(c.text), c.lower);
  }
}

TEST(UnicodeLower, IllFormedBytesBecomeReplacementCharacters) {
  EXPECT_EQ(to_unicode_lower("A\xFF" "B"), "a\xEF\xBF\xBD" "b");
}

TEST(NameMatchesQuery, ContainsIgnoringCaseInFullUnicode) {
  const struct {
    const char* name;
    const char* query;
    bool matches;
  } cases[] = {{"xxäbyy", "ÄB", true}, {"Report.TXT", "report", true}, {"ΟΔΟΣ", "οδος", true},
               {"anything", "", true}, {"", "a", false},                 {"abc", "abd", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.query);
    EXPECT_EQ(name_matches_query(c.name, c.query), c.matches);
  }
}

TEST(NfkcNormalize, FoldsCompatibilityFormsAndComposes) {
  const struct {
    const char* text;
    const char* folded;
  } cases[] = {
      {"ＡＢＣ１２３", "ABC123"},      // full-width forms
      {"\xEF\xAC\x81le", "file"},    // the ligature fi
      {"e\xCC\x81", "\xC3\xA9"},     // e + combining acute composes to é
      {"①", "1"},
      {"ｶﾞ", "ガ"},                   // half-width katakana with its voicing mark
      {"记忆 plain", "记忆 plain"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(nfkc_normalize(c.text), c.folded);
  }
  EXPECT_EQ(nfkc_normalize("A\xFF"), "A\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zelt::base
