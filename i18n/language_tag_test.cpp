#include "i18n/language_tag.hpp"

#include <gtest/gtest.h>

namespace zelt::i18n {
namespace {

TEST(LanguageTagTest, ParsesToCanonicalForm) {
  const struct {
    const char* input;
    const char* text;
  } cases[] = {
      {"en-US", "en-US"},
      {"zh-CN", "zh-CN"},
      {"EN_us", "en-US"},
      {"zh-hans-cn", "zh-Hans-CN"},
      {"sr_LATN", "sr-Latn"},
      {"es-419", "es-419"},
      {"de", "de"},
      {"de-CH-1996", "de-CH-1996"},
      {"sl-rozaj-biske", "sl-biske-rozaj"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto tag = LanguageTag::parse(c.input);
    ASSERT_TRUE(tag.has_value()) << tag.error().message;
    EXPECT_EQ(tag->text(), c.text);
  }
}

TEST(LanguageTagTest, RejectsWhatIsNotALanguageIdentifier) {
  const struct {
    const char* input;
    const char* error;
  } cases[] = {
      {"", "invalid language tag ``: the tag is empty"},
      {"release notes", "invalid language tag `release notes`: it does not begin with a language subtag"},
      {"e", "invalid language tag `e`: it does not begin with a language subtag"},
      {"docs", "invalid language tag `docs`: it does not begin with a language subtag"},
      {"en-", "invalid language tag `en-`: it has an empty subtag"},
      {"en-US-x-private", "invalid language tag `en-US-x-private`: `x` is not a script, region or variant subtag"},
      {"en-US-US", "invalid language tag `en-US-US`: `US` is not a script, region or variant subtag"},
      {"de-1996-1996", "invalid language tag `de-1996-1996`: the variant `1996` appears twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto tag = LanguageTag::parse(c.input);
    ASSERT_FALSE(tag.has_value());
    EXPECT_EQ(tag.error().message, c.error);
  }
}

TEST(LanguageTagTest, DefaultIsEnUsAndEqualityComparesEveryPart) {
  EXPECT_EQ(LanguageTag().text(), "en-US");
  EXPECT_EQ(LanguageTag(), en_us_tag());
  EXPECT_EQ(zh_cn_tag().text(), "zh-CN");
  EXPECT_EQ(*LanguageTag::parse("en_us"), en_us_tag());
  EXPECT_NE(*LanguageTag::parse("en"), en_us_tag());
  EXPECT_NE(*LanguageTag::parse("zh-Hans-CN"), zh_cn_tag());
}

}  // namespace
}  // namespace zelt::i18n
