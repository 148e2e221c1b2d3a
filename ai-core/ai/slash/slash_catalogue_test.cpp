#include "ai/slash/slash_catalogue.hpp"

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/session/confirm_prompt.hpp"
#include "i18n/catalogues.hpp"
#include "i18n/localisation.hpp"

namespace zelt::slash {
namespace {

namespace fs = std::filesystem;

// A locales folder of our own: en-US lacks "cost" only for the first test's third locale, so
// each fallback step shows.
class OwnCatalogues : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zelt_slash_catalogue_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& tag, const std::string& body) {
    fs::create_directories(dir_ / tag);
    std::ofstream(dir_ / tag / "meta.toml") << "native_name = \"" << tag << "\"\n";
    std::ofstream(dir_ / tag / "common.ftl") << body;
  }
  MessageSource source() {
    catalogues_ = std::make_unique<i18n::Catalogues>(i18n::Catalogues::load(dir_, i18n::kMessageCatalogues));
    EXPECT_TRUE(catalogues_->has_bundles()) << (catalogues_->load_error() ? catalogues_->load_error()->message : "");
    return [this](const i18n::LanguageTag& tag, std::string_view id) { return catalogues_->translate(tag, id); };
  }
  static i18n::LanguageTag tag(const char* text) { return *i18n::LanguageTag::parse(text); }

  fs::path dir_;
  std::unique_ptr<i18n::Catalogues> catalogues_;
};

const SlashCommandSpec& row(std::string_view id) {
  for (const auto& r : slash_command_catalogue())
    if (r.id == id) return r;
  throw std::logic_error("no row");
}

TEST(SlashCatalogue, ThirtySevenRowsInOrderWithAliases) {
  const auto rows = slash_command_catalogue();
  ASSERT_EQ(rows.size(), 37u);
  EXPECT_EQ(rows.front().id, "start");
  EXPECT_EQ(rows[10].id, "delete");
  EXPECT_FALSE(rows[10].telegram.has_value());
  EXPECT_EQ(rows[20].telegram, "wf");
  EXPECT_EQ(rows.back().id, "tool-grants");
  EXPECT_EQ(row("help").aliases.size(), 4u);
}

TEST_F(OwnCatalogues, DescriptionFallsBackToEnglishThenTheId) {
  write("en-US", "common-core-slash-cost = Cost (en)\ncommon-core-slash-help = Help (en)\n");
  write("zh-CN", "common-core-slash-help = 帮助（中文）\n");
  const auto src = source();
  EXPECT_EQ(slash_command_description(row("help"), tag("zh-CN"), src), "帮助（中文）");
  EXPECT_EQ(slash_command_description(row("cost"), tag("zh-CN"), src), "Cost (en)");
  EXPECT_EQ(slash_command_description(row("mode"), tag("zh-CN"), src), "common-core-slash-mode");

  const auto json = nlohmann::json::parse(slash_commands_json_for(tag("zh-CN"), src));
  EXPECT_EQ(json["commands"][28]["id"], "cost");
  EXPECT_EQ(json["commands"][28]["summary"], "Cost (en)");
}

TEST_F(OwnCatalogues, JsonShowsTheIdWhenNoLocaleHasIt) {
  write("en-US", "common-core-slash-help = Help\n");
  const auto src = source();
  const auto json = nlohmann::json::parse(slash_commands_json_for(tag("en-US"), src));
  EXPECT_EQ(json["commands"][28]["summary"], "common-core-slash-cost");
}

TEST_F(OwnCatalogues, ABotMenuEntryHasItsMenuNameAndADescriptionOfAtMost256Characters) {
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "长";
  write("zh-CN", "common-core-slash-help = " + long_text + "\ncommon-core-slash-workflow = 工作流\n");
  const auto src = source();
  ASSERT_TRUE(row("help").telegram.has_value());
  const auto help = bot_command_entry(row("help"), tag("zh-CN"), src);
  ASSERT_TRUE(help.has_value());
  EXPECT_EQ(help->name, *row("help").telegram);
  EXPECT_EQ(help->description.size(), 256u * 3) << "256 characters of three bytes each";
  EXPECT_EQ(bot_command_entry(row("workflow"), tag("zh-CN"), src),
            (BotCommandEntry{"wf", "工作流"}));
  EXPECT_FALSE(bot_command_entry(row("delete"), tag("zh-CN"), src).has_value()) << "offered in no bot menu";
}

TEST(SlashCommandsJson, CompactSortedUnescapedWithNullTelegram) {
  const std::string text = slash_commands_json_for(*i18n::LanguageTag::parse("zh-CN"));
  EXPECT_EQ(text.rfind("{\"commands\":[{\"aliases\":[\"/start\",\"开始\"],\"headless\":true,\"id\":\"start\","
                       "\"summary\":\"欢迎与完整命令说明\",\"telegram\":\"start\",\"usage\":\"/start\"},",
                       0),
            0u)
      << text.substr(0, 300);
  EXPECT_TRUE(text.ends_with("],\"count\":37}"));
  EXPECT_NE(text.find("\"id\":\"delete\",\"summary\":\"删除话题记录\",\"telegram\":null,"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find("\\u"), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(text)["commands"].size(), 37u);
}

// The numbers of an answer line ("回复 1 允许 · 2 拒绝 · …"): each number with the words after it.
std::map<std::string, std::string> answer_words(std::string_view line) {
  std::map<std::string, std::string> words;
  line = line.substr(line.find_first_of("0123456789"));
  for (std::size_t start = 0; start <= line.size();) {
    const std::size_t end = std::min(line.find(" · ", start), line.size());
    const std::string_view item = line.substr(start, end - start);
    const std::size_t space = item.find(' ');
    words[std::string(item.substr(0, space))] = std::string(item.substr(space + 1));
    start = end + std::string_view(" · ").size();
  }
  return words;
}

// What "/help" tells a user to answer and what the answer does come from one table: the help
// line of each catalogue and the prompt's legend name every number by the words of its row, and
// the number decides what the row says.
TEST(SlashHelpText, TheConfirmationLineNamesEveryAnswerAsTheRepliesDecideIt) {
  using Kind = session::ConfirmDecision::Kind;
  const struct {
    const char* number;
    Kind kind;
    const char* zh;
    const char* en;
  } answers[] = {
      {"1", Kind::Allow, "允许", "allow"},          {"2", Kind::Reject, "拒绝", "reject"},
      {"3", Kind::AllowAll, "全允许", "allow all"}, {"4", Kind::RejectAll, "全拒绝", "reject all"},
      {"5", Kind::TrustTool, "信任本工具", "trust this tool"}, {"6", Kind::Abort, "中断", "abort"},
      {"7", Kind::TrustAll, "全部信任", "trust all"},
  };
  // The indented line under the confirmation header of the help text.
  auto help_line = [](const char* tag, std::string_view header) {
    const std::string help = slash_help_text(*i18n::LanguageTag::parse(tag));
    const std::size_t start = help.find('\n', help.find(header)) + 1;
    EXPECT_EQ(help.substr(start, 2), "  ");
    return help.substr(start + 2, help.find('\n', start) - start - 2);
  };
  const auto zh_help = answer_words(help_line("zh-CN", "工具等待确认时："));
  const auto en_help = answer_words(help_line("en-US", "When a tool waits for confirmation:"));
  const auto zh_legend = answer_words(session::confirm_legend(false).substr(0, session::confirm_legend(false).find('\n')));
  const auto en_legend = answer_words(session::confirm_legend(true).substr(0, session::confirm_legend(true).find('\n')));
  for (const auto& a : answers) {
    SCOPED_TRACE(a.number);
    EXPECT_EQ(session::decide_confirm_choice(session::parse_confirm_choice(a.number), 1).kind, a.kind);
    EXPECT_EQ(zh_help.at(a.number), a.zh);
    EXPECT_EQ(zh_legend.at(a.number), a.zh);
    EXPECT_EQ(en_help.at(a.number), a.en);
    EXPECT_EQ(en_legend.at(a.number), a.en);
  }
  EXPECT_EQ(zh_help.size(), std::size(answers));
  EXPECT_EQ(en_help.size(), std::size(answers));
}

TEST(SlashHelpText, SectionsInOrderAndOneLinePerRow) {
  const std::string help = slash_help_text(*i18n::LanguageTag::parse("zh-CN"));
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = help.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(help.substr(start, nl - start));
  lines.push_back(help.substr(start));
  // title, blank, header + 6, blank, header + 2, blank, header + 1, blank, header + 37, blank, footer
  ASSERT_EQ(lines.size(), 2u + 7 + 1 + 3 + 1 + 2 + 1 + 38 + 1 + 1);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[3].rfind("  ", 0), 0u);
  EXPECT_EQ(lines[18], "  /start — 欢迎与完整命令说明");
  EXPECT_EQ(lines[54], "  /tool-grants — 列出长期工具授权");
  EXPECT_EQ(lines[55], "");
  EXPECT_EQ(lines[56], "命令区分大小写；输错的命令会得到一个建议。");
}

TEST(SlashHelpText, TerminalAddsItsExtraAfterABlankLine) {
  const std::string help = terminal_slash_help_text();
  EXPECT_TRUE(help.starts_with(current_slash_help_text() + "\n\n"));
  EXPECT_GT(help.size(), current_slash_help_text().size() + 2);
}

TEST(SuggestSlashCorrection, OnlyOfferedMatchesOfOneTypo) {
  const struct {
    const char* line;
    std::optional<SlashCorrection> expected;
  } cases[] = {
      {"/stauts", SlashCorrection{"/status", "/stauts", "/status"}},
      {"/serch x", SlashCorrection{"/search x", "/serch", "/search"}},
      {"  /steeer  go  left ", SlashCorrection{"/steer go  left", "/steeer", "/steer"}},
      {"/helpp", SlashCorrection{"/help", "/helpp", "/help"}},
      {"/topcs", SlashCorrection{"/topics", "/topcs", "/topics"}},
      {"/stauts x", std::nullopt},
      {"/agnet", std::nullopt},
      {"/tols", std::nullopt},
      {"/STATUS", std::nullopt},
      {"/st", std::nullopt},
      {"/helpp x", std::nullopt},
      {"/帮助x", std::nullopt},
      {"/abcdefghijklmnopqrstuvwxyz", std::nullopt},
      {"stauts", std::nullopt},
      {"/agentz", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(suggest_slash_correction(c.line), c.expected);
  }
}

}  // namespace
}  // namespace zelt::slash
