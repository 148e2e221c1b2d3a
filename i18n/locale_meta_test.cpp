#include "i18n/locale_meta.hpp"

#include <gtest/gtest.h>

#include "i18n/test_folder.hpp"

namespace zelt::i18n {
namespace {

TEST(LocaleMetaTest, EachMissingOrMistypedKeyTakesItsDefault) {
  const struct {
    const char* name;
    const char* toml;  // nullptr: no file
    LocaleMeta expected;
  } cases[] = {
      {"no file", nullptr, {"pt-BR", "pt-BR", 1}},
      {"all keys", "native_name = \"Português\"\nenglish_name = \"Portuguese\"\nversion = 7\n",
       {"Português", "Portuguese", 7}},
      {"version as text", "native_name = \"Português\"\nversion = \"2\"\n", {"Português", "pt-BR", 1}},
      {"version beyond 32 bits", "version = 4294967296\n", {"pt-BR", "pt-BR", 1}},
      {"names of another type", "native_name = 5\nenglish_name = [\"x\"]\nversion = -2\n", {"pt-BR", "pt-BR", -2}},
      {"not TOML", "native_name = \"unterminated\nversion = 3\n", {"pt-BR", "pt-BR", 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestFolder tmp;
    const auto folder = tmp.make_dir("pt-BR");
    if (c.toml) tmp.write("pt-BR/meta.toml", c.toml);
    const LocaleMeta meta = read_locale_meta(folder, "pt-BR");
    EXPECT_EQ(meta.native_name, c.expected.native_name);
    EXPECT_EQ(meta.english_name, c.expected.english_name);
    EXPECT_EQ(meta.version, c.expected.version);
  }
}

}  // namespace
}  // namespace zelt::i18n
