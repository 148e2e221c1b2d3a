#include "agent/commands/tools_cli.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/permissions/tool_grant_store.hpp"
#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::commands {
namespace {

using nlohmann::json;

const tools::ToolDef* catalogue_entry(std::string_view name) {
  for (const auto& entry : tools::builtin_tool_catalog())
    if (entry.name == name) return &entry;
  return nullptr;
}

// A data folder of its own, a settable clock and catalogue entries a test may change.
class ToolsCliTest : public ::testing::Test {
 protected:
  zelt::testing::ScopedTempDir dir_;
  zelt::testing::ScopedEnv data_{"ZELT_DATA_DIR", dir_.path().string()};
  std::int64_t now_ = 1'000'000;
  std::map<std::string, tools::ToolDef, std::less<>> overrides_;
  permissions::GrantFacts facts_{.now = [this] { return now_; },
                                 .lookup = [this](std::string_view name) -> std::optional<tools::ToolDefRef> {
                                   if (const auto it = overrides_.find(name); it != overrides_.end())
                                     return tools::ToolDefRef(it->second);
                                   if (const auto* entry = catalogue_entry(name)) return tools::ToolDefRef(*entry);
                                   return std::nullopt;
                                 }};

  std::string grant(std::string_view name, bool skip = false, std::optional<std::uint32_t> ttl = {}) {
    auto done = run_tools_grant(name, skip, ttl, facts_);
    EXPECT_TRUE(done) << done.error().message;
    return done.value_or("");
  }
  std::string listing() { return run_tools_grants(false, facts_); }
  json listing_json() {
    const std::string text = run_tools_grants(true, facts_);
    EXPECT_TRUE(text.ends_with("}\n"));
    return json::parse(text);
  }
  std::string grants_file() { return zelt::testing::read_file(permissions::tool_grants_path()); }
};

TEST_F(ToolsCliTest, EmptyStoreListsNothing) {
  EXPECT_EQ(listing(), "（没有长期工具授权）\n");
  EXPECT_EQ(run_tools_grants(true, facts_), "{\n  \"grants\": []\n}\n");
}

// A second passing while the grant is made does not take it off its days.
TEST_F(ToolsCliTest, AGrantsExpiryCountsFromItsOwnTime) {
  facts_.now = [this] { return now_++; };
  grant("read_file", false, 2);
  const json granted = listing_json()["grants"][0];
  EXPECT_EQ(granted["expires_at"].get<std::uint64_t>(), granted["granted_at"].get<std::uint64_t>() + 2 * 86400);
}

TEST_F(ToolsCliTest, GrantListsActiveAndAChangedDefinitionNeedsReview) {
  EXPECT_EQ(grant("read_file", true, 1),
            "✅ 已长期授权工具 `read_file`（所有 Agent，含以后新建；所有项目）；以后不再确认；到期时间戳=1086400\n");
  EXPECT_EQ(grant("write_file"), "✅ 已长期授权工具 `write_file`（所有 Agent，含以后新建；所有项目）\n");
  EXPECT_EQ(listing(),
            "长期工具授权（2）:\n"
            "- read_file | always | active | skip_confirm=true | source=Cli | at=1000000 | expires=1086400 | "
            "reviewed=- | CLI 授权\n"
            "- write_file | always | active | skip_confirm=false | source=Cli | at=1000000 | expires=- | "
            "reviewed=- | CLI 授权\n");

  tools::ToolDef changed = *catalogue_entry("read_file");
  changed.risk = tools::ToolRisk::High;
  overrides_.insert_or_assign("read_file", changed);
  const std::string text = listing();
  EXPECT_NE(text.find("- read_file | always | needs_review | skip_confirm=false | source=Cli | at=1000000 | "
                      "expires=1086400 | reviewed=- | CLI 授权\n  （未生效：工具定义/风险已变化，需重新确认）\n"),
            std::string::npos)
      << text;

  const json grants = listing_json()["grants"];
  ASSERT_EQ(grants.size(), 2u);
  const json& first = grants[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"expires_at", "fingerprint", "granted_at", "note", "reviewed_at", "scope",
                                            "skip_confirm", "source", "state", "tool"}));
  EXPECT_EQ(first["state"], "needs_review");
  EXPECT_EQ(first["skip_confirm"], false);
  EXPECT_EQ(first["source"], "cli");
  EXPECT_EQ(first["scope"], "always");
  EXPECT_EQ(first["expires_at"], 1086400);
  EXPECT_EQ(grants[1]["expires_at"], nullptr);
  EXPECT_EQ(grants[1]["reviewed_at"], nullptr);

  // Review takes the new definition; a second review finds nothing to do.
  now_ += 5;
  const auto reviewed = run_tools_review("read_file", facts_);
  ASSERT_TRUE(reviewed) << reviewed.error().message;
  EXPECT_EQ(*reviewed, "✅ 已复核工具 `read_file`：fingerprint=" + listing_json()["grants"][0]["fingerprint"].get<std::string>() +
                           " · reviewed_at=1000005\n");
  EXPECT_EQ(run_tools_review("read_file", facts_).error().message, "工具定义未变化，无需复核");
  EXPECT_EQ(run_tools_review("glob", facts_).error().message, "工具 `glob` 没有长期授权");
}

TEST_F(ToolsCliTest, SoftLimitCountsActiveGrantsOnly) {
  std::vector<std::string> names;
  for (const auto& entry : tools::builtin_tool_catalog()) {
    if (names.size() == 13) break;
    names.emplace_back(entry.name);
  }
  ASSERT_EQ(names.size(), 13u);
  for (std::size_t i = 0; i < 12; ++i) grant(names[i]);
  // An expired grant does not count.
  grant(names[12], false, 1);
  now_ += 86'400;
  EXPECT_EQ(listing().find("提示："), std::string::npos);
  EXPECT_NE(listing().find("长期工具授权（13）:\n"), std::string::npos);
  EXPECT_NE(listing().find("  （未生效：已过期）\n"), std::string::npos);

  grant(names[12]);
  EXPECT_TRUE(listing().ends_with("提示：活动长期授权 13 个，已超过软上限 12；建议撤销不再使用的工具。\n")) << listing();
}

TEST_F(ToolsCliTest, GrantRefusals) {
  EXPECT_EQ(run_tools_grant("read_file", false, 0, facts_).error().message, "--ttl-days 必须 ≥ 1");
  EXPECT_EQ(run_tools_grant("no_such_tool", false, {}, facts_).error().message, "未知工具 `no_such_tool`");
  EXPECT_EQ(run_tools_grant("write_file", true, {}, facts_).error().message,
            "工具 `write_file` 不是低风险只读工具，不能设置「以后不再确认」");

  config::AiConfig config = config_store::load_ai_config();
  config.permissions.tool_overrides.push_back({.tool_name = "read_file", .mode = config::ToolPermissionMode::Deny});
  ASSERT_TRUE(config_store::save_ai_config(config));
  EXPECT_EQ(run_tools_grant("read_file", false, {}, facts_).error().message,
            "工具 `read_file` 已被全局禁止（permissions.tool_overrides）；请先解除禁止");
  // Nothing of a refused grant is written.
  EXPECT_EQ(listing(), "（没有长期工具授权）\n");
}

TEST_F(ToolsCliTest, ExpireValues) {
  grant("read_file");
  const struct {
    const char* value;
    const char* printed;  // on success
    const char* error;
  } cases[] = {
      {"+3", "✅ 工具 `read_file` 过期时间已设置：1259200\n", nullptr},
      {"CLEAR", "✅ 工具 `read_file` 过期时间已清除设置：永久\n", nullptr},
      {"7", "✅ 工具 `read_file` 过期时间已设置：1604800\n", nullptr},
      {"clear", "✅ 工具 `read_file` 过期时间已清除设置：永久\n", nullptr},
      {"2", "✅ 工具 `read_file` 过期时间已设置：1172800\n", nullptr},
      {"0", "✅ 工具 `read_file` 过期时间已清除设置：永久\n", nullptr},
      {"00", nullptr, "有效天数必须 ≥ 1（或使用 clear）"},
      {"+0", nullptr, "有效天数必须 ≥ 1（或使用 clear）"},
      {"-3", nullptr, "用法：zelt-agent tools expire <name> <days|clear>"},
      {"3d", nullptr, "用法：zelt-agent tools expire <name> <days|clear>"},
      {"", nullptr, "用法：zelt-agent tools expire <name> <days|clear>"},
      {"+", nullptr, "用法：zelt-agent tools expire <name> <days|clear>"},
      {"4294967296", nullptr, "用法：zelt-agent tools expire <name> <days|clear>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string before = grants_file();
    const auto done = run_tools_expire("read_file", c.value, facts_);
    if (c.error) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().message, c.error);
      EXPECT_EQ(grants_file(), before);
    } else {
      ASSERT_TRUE(done) << done.error().message;
      EXPECT_EQ(*done, c.printed);
    }
  }
  EXPECT_EQ(run_tools_expire("glob", "3", facts_).error().message, "工具 `glob` 没有长期授权");
}

TEST_F(ToolsCliTest, RevokeWithAndWithoutAGrant) {
  grant("read_file");
  EXPECT_EQ(run_tools_revoke("read_file", facts_).value(), "✅ 已撤销工具 `read_file` 的长期授权\n");
  EXPECT_EQ(run_tools_revoke("read_file", facts_).value(), "工具 `read_file` 没有长期授权\n");
  EXPECT_EQ(listing(), "（没有长期工具授权）\n");
}

TEST_F(ToolsCliTest, ListReportsEveryToolWithHiddenOnes) {
  const std::string all = run_tools_list(std::nullopt, std::nullopt, facts_);
  EXPECT_TRUE(all.starts_with("tools: ")) << all;
  EXPECT_TRUE(all.ends_with("\n"));
  const std::string one = run_tools_list("read_file", std::nullopt, facts_);
  EXPECT_NE(one.find("- read_file |"), std::string::npos) << one;
}

}  // namespace
}  // namespace zelt::commands
