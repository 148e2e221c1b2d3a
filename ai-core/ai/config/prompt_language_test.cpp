#include "ai/config/prompt_language.hpp"

#include <map>

#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::config {
namespace {

TEST(PromptLanguage, TheLocaleDecides) {
  const struct {
    std::optional<std::string_view> locale;
    PromptLanguage language;
  } cases[] = {
      {"zh_CN.UTF-8", PromptLanguage::Zh}, {"ZH_TW", PromptLanguage::Zh}, {"zH", PromptLanguage::Zh},
      {"en_US.UTF-8", PromptLanguage::En}, {"C", PromptLanguage::En},     {"z", PromptLanguage::En},
      {"", PromptLanguage::En},            {std::nullopt, PromptLanguage::En}, {"de_zh", PromptLanguage::En},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale.value_or("(none)")));
    EXPECT_EQ(prompt_language_from_locale(c.locale), c.language);
  }
}

TEST(PromptLanguage, TheFirstUsableVariableGivesTheLocale) {
  using Env = std::map<std::string, std::string>;
  const struct {
    Env env;
    std::optional<std::string> locale;
  } cases[] = {
      {{{"LANG", "zh_CN.UTF-8"}}, "zh_CN.UTF-8"},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, "en_US.UTF-8"},
      {{{"LC_ALL", "  \t"}, {"LANG", "zh_CN.UTF-8"}}, "zh_CN.UTF-8"},
      {{{"LC_ALL", "\xff\xfe"}, {"LANG", " zh_TW "}}, "zh_TW"},
      {{{"LC_ALL", ""}, {"LANG", ""}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale.value_or("(none)"));
    const auto lookup = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(locale_from_environment(lookup), c.locale);
  }
}

// The environments of a configuration created afresh, each variable set or unset per case.
TEST(PromptLanguage, TheEnvironmentOfAFreshConfigurationDecides) {
  using Env = std::map<std::string, std::string>;
  const struct {
    Env env;
    PromptLanguage language;
  } cases[] = {
      {{{"LANG", "zh_CN.UTF-8"}}, PromptLanguage::Zh},
      {{{"LANG", "en_US.UTF-8"}}, PromptLanguage::En},
      {{}, PromptLanguage::En},
      // A non-blank LC_ALL wins over LANG.
      {{{"LC_ALL", "en_GB"}, {"LANG", "zh_CN.UTF-8"}}, PromptLanguage::En},
      {{{"LC_ALL", "  "}, {"LANG", "ZH"}}, PromptLanguage::Zh},
      {{{"LANG", "z"}}, PromptLanguage::En},
      {{{"LC_ALL", " zh_TW "}, {"LANG", "en_US"}}, PromptLanguage::Zh},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& [name, value] : c.env) shown += name + "=" + value + " ";
    SCOPED_TRACE(shown);
    const auto lookup = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(prompt_language_from_environment(lookup), c.language);
  }
}

TEST(PromptLanguage, TheProcessLocaleIsReadOnceAndIsTheConfigurationDefault) {
  const auto first = current_prompt_language();
  {
    zelt::testing::ScopedEnv all("LC_ALL", first == PromptLanguage::Zh ? "en_US.UTF-8" : "zh_CN.UTF-8");
    EXPECT_EQ(current_prompt_language(), first);
  }
  EXPECT_EQ(default_ai_config().prompt_language, first);
}

}  // namespace
}  // namespace zelt::config
