#include "ai/tool_catalog/execute/grant_scope_args.hpp"

#include <sstream>

#include <gtest/gtest.h>

namespace zelt::tools {
namespace {

TEST(GrantScopeArgs, ScopeWords) {
  const struct {
    const char* text;
    std::optional<GrantScope> scope;
  } cases[] = {
      {"turn", GrantScope::Turn},       {" Once ", GrantScope::Turn},      {"  Session  ", GrantScope::Session},
      {"LONG", GrantScope::Always},     {"always", GrantScope::Always},    {"persistent", GrantScope::Always},
      {"forever", std::nullopt},        {"", std::nullopt},                {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_grant_scope(c.text), c.scope);
  }
}

TEST(GrantScopeArgs, ListArguments) {
  const struct {
    const char* json;
    std::vector<std::string> items;
  } cases[] = {
      {R"("red, blue;;green\n")", {"red", "blue", "green"}},
      {R"(["x", 3, " "])", {"x"}},
      {R"([" a ", "b"])", {"a", "b"}},
      {R"(42)", {}},
      {R"(null)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto value = nlohmann::json::parse(c.json);
    EXPECT_EQ(string_list_arg(&value), c.items);
  }
  EXPECT_TRUE(string_list_arg(nullptr).empty());
}

struct Item {
  std::string id;
  int n = 0;
};

TEST(GrantScopeArgs, FindsTheFirstWorkItemByExactId) {
  std::vector<Item> items{{"a", 1}, {"b", 2}, {"b", 3}, {"B", 4}};
  EXPECT_EQ(find_work_item_by_id(items, "b")->n, 2);
  EXPECT_FALSE(find_work_item_by_id(items, "c"));
  EXPECT_FALSE(find_work_item_by_id(items, "b "));
}

}  // namespace
}  // namespace zelt::tools
