// The process-wide catalogues, loaded from the locales shipped beside this test program.
#include "i18n/localisation.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "i18n/locales_dir.hpp"

namespace zelt::i18n {
namespace {

LanguageTag tag(std::string_view text) { return *LanguageTag::parse(text); }

class LocalisationTest : public ::testing::Test {
 protected:
  // Must hold before the first lookup of the process loads the catalogues.
  static void SetUpTestSuite() { ::unsetenv(kLocalesDirVariable); }
};

TEST_F(LocalisationTest, FindsTheLocalesBesideTheProgram) {
  const auto sources = current_locales_dir_sources();
  ASSERT_TRUE(sources.program_dir.has_value());
  EXPECT_EQ(locales_dir(), *sources.program_dir / "locales");
}

TEST_F(LocalisationTest, ShippedLocalesAreCompleteAndNamed) {
  const auto locales = available_locales();
  ASSERT_EQ(locales.size(), 2U);
  EXPECT_EQ(locales[0].tag, en_us_tag());
  EXPECT_EQ(locales[0].native_name, "English (US)");
  EXPECT_EQ(locales[1].tag, zh_cn_tag());
  EXPECT_EQ(locales[1].native_name, "简体中文");
  EXPECT_EQ(locales[1].english_name, "Chinese (Simplified)");
  for (const auto& info : locales) {
    SCOPED_TRACE(info.tag.text());
    EXPECT_EQ(info.version, 1);
    // Every message added to en-US needs its zh-CN text too.
    EXPECT_EQ(info.status, LocaleStatus::Complete) << "completeness " << info.completeness;
  }
}

TEST_F(LocalisationTest, LooksUpByIdAndByNumber) {
  EXPECT_EQ(translate(zh_cn_tag(), msg::kCommonLocaleLabel), "语言");
  EXPECT_EQ(translate(en_us_tag(), msg::kCommonLocaleLabel), "Language");
  EXPECT_EQ(translate(tag("ja-JP"), msg::kCommonLocaleLabel), "Language");
  EXPECT_EQ(translate(zh_cn_tag(), "no-such-message"), std::nullopt);

  EXPECT_EQ(common_text(zh_cn_tag(), CommonMessage::CommonLocaleStatusComplete), "完整");
  EXPECT_EQ(agent_text(en_us_tag(), AgentMessage::CommonLocaleStatusMissing), "Not translated");
  EXPECT_EQ(agent_text(tag("ja-JP"), AgentMessage::CommonLocaleLabel), "Language");
  EXPECT_EQ(common_text(zh_cn_tag(), CommonMessage::CommonLocaleStatusPartial), msg::kCommonLocaleStatusPartial);

  EXPECT_EQ(translate_with_args(zh_cn_tag(), CommonMessage::CommonLocaleStatusPartial, {{"percent", "50"}}),
            "部分翻译（50%）");
  EXPECT_EQ(translate_key_with_args(en_us_tag(), msg::kCommonLocaleStatusPartial, {{"percent", "50"}}),
            "Partly translated (50%)");
  EXPECT_EQ(common_text(en_us_tag(), locale_status_message(LocaleStatus::Partial)), msg::kCommonLocaleStatusPartial);
}

TEST_F(LocalisationTest, CurrentLocaleStartsAsEnUsAndCanBeChanged) {
  EXPECT_EQ(current_locale(), en_us_tag());
  set_current_locale(zh_cn_tag());
  EXPECT_EQ(current_locale_tag(), "zh-CN");
  set_current_locale(en_us_tag());
  EXPECT_EQ(current_locale_tag(), "en-US");
}

TEST(BuiltinLocaleTest, OnlyExactlyZhCnAndEnUs) {
  const struct {
    const char* tag;
    bool builtin;
  } cases[] = {{"zh-CN", true}, {"en-US", true}, {"en_us", true}, {"zh-TW", false},
               {"en", false},   {"zh-Hans-CN", false}, {"en-GB", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(is_builtin_locale(tag(c.tag)), c.builtin);
  }
}

}  // namespace
}  // namespace zelt::i18n
