#include "agent/core/app_preferences.hpp"

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/paths.hpp"
#include "i18n/localisation.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::core {
namespace {
using zelt::testing::write_file;

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test starts without app.json and without an AI configuration.
class Preferences : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    fs::remove(app_json());
    fs::remove(base::ai_config_path());
  }
  static fs::path app_json() { return base::data_path("app.json"); }
  static std::string prompt_language() {
    const auto config = nlohmann::json::parse(read_all(base::ai_config_path()), nullptr, false);
    return config.is_object() ? config.value("prompt_language", "") : "";
  }
};

TEST_F(Preferences, NoFileGivesTheDefaults) {
  EXPECT_EQ(load_app_preferences(), AppPreferences{});
  EXPECT_EQ(preferences_json(), R"({"ok":true,"locale":"en-us","auto_start":false})");
  EXPECT_FALSE(fs::exists(app_json()));
}

TEST_F(Preferences, SavesTheIndentedLayoutWithoutAFinalLineBreak) {
  AppPreferences p;
  p.locale = Locale::ZhCn;
  p.auto_start = true;
  ASSERT_TRUE(save_app_preferences(p));
  EXPECT_EQ(read_all(app_json()), "{\n  \"locale\": \"zh-cn\",\n  \"locale_tag\": null,\n  \"auto_start\": true\n}");
  p.locale_tag = "zh-Hans";
  ASSERT_TRUE(save_app_preferences(p));
  EXPECT_EQ(read_all(app_json()),
            "{\n  \"locale\": \"zh-cn\",\n  \"locale_tag\": \"zh-Hans\",\n  \"auto_start\": true\n}");
  EXPECT_EQ(load_app_preferences(), p);
}

TEST_F(Preferences, LoadsByTheReadingRules) {
  AppPreferences zh_started;
  zh_started.locale = Locale::ZhCn;
  zh_started.auto_start = true;
  AppPreferences started;
  started.auto_start = true;
  AppPreferences zh;
  zh.locale = Locale::ZhCn;
  AppPreferences tagged;
  tagged.locale_tag = "zh-Hant";
  const struct {
    const char* name;
    const char* file;
    AppPreferences expected;
  } cases[] = {
      {"white space around", " \n{\"locale\":\"zh-cn\",\"auto_start\":true}\n\t", zh_started},
      {"an extra key", R"({"locale":"zh-cn","auto_start":true,"theme":"dark"})", zh_started},
      {"missing keys take defaults", R"({"auto_start":true})", started},
      {"the one-key object form", R"({"locale":{"zh-cn":null},"auto_start":true})", zh_started},
      {"another locale gives all defaults", R"({"locale":"fr-fr","auto_start":true})", AppPreferences{}},
      {"capitals are another locale", R"({"locale":"ZH-CN","auto_start":true})", AppPreferences{}},
      {"text after the object", R"({"locale":"zh-cn","auto_start":true} x)", AppPreferences{}},
      {"a half-written file", R"({"locale":"zh-cn","auto_)", AppPreferences{}},
      {"only the locale", R"({"locale":"zh-cn"})", zh},
      {"an upper-case region", R"({"locale":"zh-CN"})", AppPreferences{}},
      {"auto_start null spoils the whole file", R"({"locale":"zh-cn","auto_start":null})", AppPreferences{}},
      {"a theme member is skipped", R"({"theme":{"dark":[1,2]},"locale":"zh-cn"})", zh},
      {"a member twice", R"({"locale":"zh-cn","locale":"zh-cn"})", AppPreferences{}},
      {"a null tag is none", R"({"locale":"zh-cn","locale_tag":null})", zh},
      {"the tag is kept", R"({"locale_tag":"zh-Hant"})", tagged},
      {"an empty array", "[]", AppPreferences{}},
      {"an array of one", R"(["zh-cn"])", zh},
      {"an array of all three", R"(["zh-cn",null,true])", zh_started},
      {"a fourth element", R"(["zh-cn",null,true,1])", AppPreferences{}},
      {"a wrong element", R"(["zh-cn","x","yes"])", AppPreferences{}},
      {"neither object nor array", R"("zh-cn")", AppPreferences{}},
      {"a byte-order mark first", "\xEF\xBB\xBF{\"locale\":\"zh-cn\"}", AppPreferences{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(app_json(), c.file);
    EXPECT_EQ(load_app_preferences(), c.expected);
  }
}

TEST_F(Preferences, ApplyAnswersEachBodyByItsRules) {
  const struct {
    const char* name;
    const char* body;
    std::string reply_prefix;  // the reply starts so; failures name the reader error after it
  } cases[] = {
      {"not JSON", "{", R"({"ok":false,"error":"JSON: )"},
      {"capital locale", R"({"locale":"ZH-CN"})", R"({"ok":false,"error":"invalid locale: )"},
      {"another language tag", R"({"locale":"ja-jp"})", R"({"ok":false,"error":"invalid locale: )"},
      {"a number", R"({"locale":5})", R"({"ok":false,"error":"invalid locale: )"},
      {"null", R"({"locale":null})", R"({"ok":false,"error":"invalid locale: )"},
      {"an object with a value", R"({"locale":{"zh-cn":1}})", R"({"ok":false,"error":"invalid locale: )"},
      {"auto_start as a string is ignored", R"({"auto_start":"true"})",
       R"({"ok":true,"locale":"en-us","auto_start":false})"},
      {"an empty object", "{}", R"({"ok":true,"locale":"en-us","auto_start":false})"},
      {"a number body", "7", R"({"ok":true,"locale":"en-us","auto_start":false})"},
      {"an array body", "[1]", R"({"ok":true,"locale":"en-us","auto_start":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    const std::string reply = apply_preferences_json(c.body);
    EXPECT_THAT(reply, ::testing::StartsWith(c.reply_prefix));
    const bool failed = c.reply_prefix.starts_with(R"({"ok":false)");
    EXPECT_EQ(fs::exists(app_json()), !failed) << reply;
    if (failed) {
      EXPECT_GT(reply.size(), c.reply_prefix.size() + 2) << "the reader error is named";
    }
  }
}

TEST_F(Preferences, ALocaleSwitchSetsThePromptLanguageAndTheSameLocaleLeavesTheConfigurationAlone) {
  EXPECT_EQ(apply_preferences_json(R"({"locale":"zh-cn","auto_start":true})"),
            R"({"ok":true,"locale":"zh-cn","auto_start":true})");
  ASSERT_TRUE(fs::exists(base::ai_config_path()));
  EXPECT_EQ(prompt_language(), "zh");

  const std::string config_before = read_all(base::ai_config_path());
  const auto written_before = fs::last_write_time(base::ai_config_path());
  EXPECT_EQ(apply_preferences_json(R"({"locale":{"zh-cn":null},"auto_start":false})"),
            R"({"ok":true,"locale":"zh-cn","auto_start":false})");
  EXPECT_EQ(read_all(base::ai_config_path()), config_before);
  EXPECT_EQ(fs::last_write_time(base::ai_config_path()), written_before);

  EXPECT_EQ(apply_preferences_json(R"({"locale":"en-us"})"), R"({"ok":true,"locale":"en-us","auto_start":false})");
  EXPECT_EQ(prompt_language(), "en");
}

TEST_F(Preferences, TheSameLocaleDoesNotWriteAConfiguration) {
  EXPECT_EQ(apply_preferences_json(R"({"locale":"en-us"})"), R"({"ok":true,"locale":"en-us","auto_start":false})");
  EXPECT_FALSE(fs::exists(base::ai_config_path()));
}

TEST_F(Preferences, TheLanguageTagSurvivesEveryPost) {
  write_file(app_json(), R"({"locale":"en-us","locale_tag":"en-GB","auto_start":false})");
  for (const char* body : {R"({"auto_start":true})", R"({"locale":"zh-cn","locale_tag":"x"})", "{}"}) {
    SCOPED_TRACE(body);
    apply_preferences_json(body);
    EXPECT_EQ(load_app_preferences().locale_tag, "en-GB");
  }
}

TEST(CliMessageText, FollowsTheFlagUnderTheBuiltInLocalesOnly) {
  const i18n::LanguageTag saved = i18n::current_locale();
  const i18n::LanguageTag japanese = *i18n::LanguageTag::parse("ja-JP");
  const struct {
    i18n::LanguageTag interface_locale;
    bool english;
    const char* text;
  } cases[] = {
      {i18n::zh_cn_tag(), true, "Language"},
      {i18n::zh_cn_tag(), false, "语言"},
      {i18n::en_us_tag(), true, "Language"},
      {i18n::en_us_tag(), false, "语言"},
      // ja-JP stays ja-JP whatever the flag; without a Japanese catalogue its lookup falls back
      // to en-US, never to the Chinese text the flag would pick.
      {japanese, false, "Language"},
      {japanese, true, "Language"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interface_locale.text() + (c.english ? " english" : " chinese"));
    i18n::set_current_locale(c.interface_locale);
    EXPECT_EQ(cli_message_text(c.english, "common-locale-label"), c.text);
  }
  EXPECT_EQ(cli_message_text(true, "no-such-message-id"), "no-such-message-id");
  i18n::set_current_locale(saved);
}

}  // namespace
}  // namespace zelt::core
