#include "ai/tool_catalog/tool_arg_parsers.hpp"

#include <gtest/gtest.h>

namespace zelt::tools {
namespace {

using Ids = std::vector<std::int64_t>;

TEST(ParseIdListArg, TextsArraysAndNumbers) {
  const struct {
    nlohmann::json value;
    std::optional<Ids> ids;  // none: the failure text
  } cases[] = {
      {"1, 2，3 word -4", Ids{1, 2, 3, -4}},
      {"\t7\n8", Ids{7, 8}},
      {"+5", Ids{5}},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"words only", std::nullopt},
      {nlohmann::json::array({1, "2", 3.5, "word"}), Ids{1, 2}},
      {nlohmann::json::array(), std::nullopt},
      {42, Ids{42}},
      {-42, Ids{-42}},
      {nlohmann::json(std::uint64_t{9223372036854775808ull}), std::nullopt},
      {nlohmann::json(std::uint64_t{9223372036854775807ull}), Ids{9223372036854775807ll}},
      {"9223372036854775808", std::nullopt},
      {1.0, std::nullopt},
      {true, std::nullopt},
  };
  const std::string failure = "缺少参数 `ids`（可传数组 [1,2] 或逗号分隔字符串 \"1,2\"）";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    const auto parsed = parse_id_list_arg({{"ids", c.value}}, "ids");
    if (c.ids)
      EXPECT_EQ(parsed, *c.ids);
    else
      EXPECT_EQ(parsed, std::unexpected(failure));
  }
  EXPECT_EQ(parse_id_list_arg(nlohmann::json::object(), "ids"), std::unexpected(failure));
}

TEST(CollectJsonStringItems, StringsKeptOthersSkipped) {
  EXPECT_EQ(collect_json_string_items(nlohmann::json::array({"a", 1, nullptr, "b", {{"k", "v"}}})),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(collect_json_string_items("a").empty());
}

TEST(TabIndexArg, OnlyNonNegativeIntegers) {
  EXPECT_EQ(tab_index_arg({{"tab_index", 2}}), 2u);
  EXPECT_EQ(tab_index_arg(nlohmann::json::parse(R"({"tab_index": 3})")), 3u);
  EXPECT_EQ(tab_index_arg({{"tab_index", -1}}), std::nullopt);
  EXPECT_EQ(tab_index_arg({{"tab_index", "1"}}), std::nullopt);
  EXPECT_EQ(tab_index_arg({{"tab_index", 1.5}}), std::nullopt);
}

TEST(ParseSearchProvider, WordsWithoutCaseNothingTrimmed) {
  using P = config::SearchProvider;
  const struct {
    const char* word;
    std::optional<P> provider;
  } cases[] = {
      {"GoOgLe", P::GoogleCse},  {"cse", P::GoogleCse},       {"google_cse", P::GoogleCse},
      {"DDG", P::DuckDuckGo},    {"duckduckgo", P::DuckDuckGo}, {"brave", P::Brave},
      {"bing", P::Bing},         {"serper", P::Serper},       {"ds", P::DeepSeek},
      {"deepseek_search", P::DeepSeek}, {"arXiv", P::Arxiv}, {"s2", P::SemanticScholar},
      {"SemanticScholar", P::SemanticScholar}, {"semantic_scholar", P::SemanticScholar},
      {"ncbi", P::PubMed},       {"PubMed", P::PubMed},
      {" google", std::nullopt}, {"semantic scholar", std::nullopt}, {"", std::nullopt}, {"yahoo", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(parse_search_provider(c.word), c.provider);
  }
}

TEST(ParseDelimitedTable, DelimiterRowsAndCleaning) {
  using Rows = std::vector<std::vector<std::string>>;
  const struct {
    const char* text;
    DelimitedTable table;
  } cases[] = {
      // A semicolon in the first line wins over a later comma, which stays inside a field.
      {"a;b,c\n1;2,3", {{"a", "b,c"}, Rows{{"1", "2,3"}}}},
      // A tab anywhere wins over commas and semicolons.
      {"a,b;c\td\n1,2;3\t4", {{"a,b;c", "d"}, Rows{{"1,2;3", "4"}}}},
      // Quotes protect nothing; each part loses its outer quote; blanks and quotes are trimmed.
      {"name,city\n\"Smith, J\",  \"x\"  ", {{"name", "city"}, Rows{{"Smith", "J", "x"}}}},
      // Carriage returns before line feeds go; an empty line inside is a row of one empty field;
      // the final line feed makes no row.
      {"h1,h2\r\n1,2\r\n\r\n3,4\n", {{"h1", "h2"}, Rows{{"1", "2"}, {""}, {"3", "4"}}}},
      {"only,header", {{"only", "header"}, Rows{}}},
      {"a,,b,", {{"a", "", "b", ""}, Rows{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_delimited_table(c.text), c.table);
  }
}

TEST(ForgeAndWorkflowTexts, Forms) {
  EXPECT_EQ(forge_item_missing_text("acme", "tool", 12), "acme/tool 里没有 #12（可能编号不在这一类；试试换 kind）");
  EXPECT_EQ(forge_item_display(7, "https://forge.example/acme/tool/issues/7"),
            (ForgeItemDisplay{"7", "https://forge.example/acme/tool/issues/7"}));
  EXPECT_EQ(forge_item_unknown(), (ForgeItemDisplay{"?", ""}));
  EXPECT_EQ(workflow_run_workflow_id("own", std::string("given")), "own");
  EXPECT_EQ(workflow_run_workflow_id("", std::string("given")), "given");
  EXPECT_EQ(workflow_run_workflow_id("", std::string("")), "");
  EXPECT_EQ(workflow_run_workflow_id("", std::nullopt), "dag");
}

TEST(TimeOfDayText, TheEightCharactersOfTheTime) {
  const struct {
    const char* stamp;
    const char* time;
  } cases[] = {
      {"2026-12-19T20:09:38Z", "20:09:38"},
      {"2026-12-19T20:09:38.123Z", "20:09:38"},
      {"2026-12-19T20:09:38+08:00", "20:09:38"},
      {"2026-12-19T20:09:38-05:00", "20:09:38"},
      {"2026-12-19T20:09Z", "20:09"},
      {"2026-12-19T20:09T11", "20:09"},
      {"2026-12-19 20:09:38", "2026-12-"},
      {"short", "short"},
      {"T", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(time_of_day_text(c.stamp), c.time);
  }
}

}  // namespace
}  // namespace zelt::tools
