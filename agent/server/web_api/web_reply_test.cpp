#include "agent/server/web_api/web_reply.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "i18n/localisation.hpp"

namespace zelt::web_api {
namespace {

TEST(RequestLocale, TakesTheFirstRecognisedPartOfTheFirstHeader) {
  i18n::set_current_locale(*i18n::LanguageTag::parse("zh-CN"));
  const std::string current = "zh-CN";
  const struct {
    std::optional<std::string> header;
    std::string locale;
  } cases[] = {
      {std::nullopt, current},
      {"fr-FR, en;q=0.1", "en-US"},
      {"de-DE,zh-HK;q=0.9,ja", "zh-TW"},
      {"  EN-gb  ", "en-US"},
      {" en-GB ,ja", "en-US"},
      {"ZH-Hant", "zh-TW"},
      {"zh-Hans-CN, zh-Hans, pt-BR", current},
      {"zh-CN;q=0", "zh-CN"},
      {"ja-JP", "ja-JP"},
      {"zh-sg", "zh-CN"},
      {"zh-mo", "zh-TW"},
      {"en-US, \xe4\xb8\xad\xe6\x96\x87", current},
      {"", current},
      {" , ,, ", current},
      {"en\tfoo, ja", "ja-JP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)"));
    server::HeaderList headers;
    if (c.header) headers.emplace_back("Accept-Language", *c.header);
    EXPECT_EQ(request_locale(headers).text(), c.locale);
  }
  // Only the first of two headers is read.
  EXPECT_EQ(request_locale({{"accept-language", "pt"}, {"Accept-Language", "ja"}}).text(), current);
  i18n::set_current_locale(*i18n::LanguageTag::parse("en-US"));
}

TEST(LocalizeMessage, UsesTheCatalogueElseTheFallbackWithItsPlaceholders) {
  const auto zh = *i18n::LanguageTag::parse("zh-CN");
  const auto en = *i18n::LanguageTag::parse("en-US");
  const auto ja = *i18n::LanguageTag::parse("ja-JP");
  EXPECT_EQ(localize_message(zh, "server-err-missing-id", "fallback"), "缺少 id");
  EXPECT_EQ(localize_message(zh, "server-no-such-id", "Fallback"), "Fallback");
  // An id held by the catalogues, formatted in the catalogue's own syntax; a locale without its
  // own catalogue takes the default one.
  EXPECT_EQ(localize_message_with_args(zh, "server-temp-create-failed", "x {error}", {{"error", "磁盘满"}}),
            "创建临时文件失败：磁盘满");
  EXPECT_EQ(localize_message_with_args(ja, "server-temp-create-failed", "x {error}", {{"error", "full"}}),
            "Failed to create a temporary file: full");
  // An id no catalogue has: plain replacement in the fallback, argument after argument.
  EXPECT_EQ(localize_message_with_args(en, "server-not-there", "Failed to create a temporary file: {error}",
                                       {{"error", "No space left"}}),
            "Failed to create a temporary file: No space left");
  EXPECT_EQ(localize_message_with_args(en, "server-not-there", "{a} and {b} and {a}", {{"a", "{b}"}, {"b", "B"}}),
            "B and B and B");
  EXPECT_EQ(localize_message_with_args(en, "server-not-there", "keeps {other}", {{"error", "e"}}), "keeps {other}");
}

TEST(JsonReplies, KeepTheirShapes) {
  const auto array = json_text_reply(" [] \n", nlohmann::json{{"ok", false}});
  EXPECT_EQ(array.status, 200);
  EXPECT_EQ(array.body, "[]");
  EXPECT_EQ(json_text_reply(R"({"a":1} {"b":2})", nlohmann::json{{"ok", false}}).body, R"({"ok":false})");
  EXPECT_EQ(json_text_reply("", nlohmann::json::object()).body, "{}");
  EXPECT_EQ(json_text_reply(R"({"z":1,"a":2})", nullptr).body, R"({"a":2,"z":1})");

  const auto refused = unauthorized_reply({{"Accept-Language", "zh-CN"}});
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, R"({"error":"未授权，请先登录","ok":false})");
  EXPECT_EQ(unauthorized_reply({{"Accept-Language", "en"}}).body, R"({"error":"Unauthorized, please sign in","ok":false})");

  const auto error = json_error_reply({}, 404, "server-err-vault-entry-not-found", "x");
  EXPECT_EQ(error.status, 404);
  EXPECT_EQ(error.body, R"({"error":"Vault entry not found"})");
  EXPECT_EQ(json_error_reply({}, 403, "server-unknown-id", "Forbidden thing").body, R"({"error":"Forbidden thing"})");
}

}  // namespace
}  // namespace zelt::web_api
