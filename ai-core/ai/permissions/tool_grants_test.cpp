#include "ai/permissions/tool_grants.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/permissions/tool_grant_store.hpp"
#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::permissions {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::size_t audit_lines() {
  std::ifstream in(tool_grants_audit_path());
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

const tools::ToolDef* catalogue_entry(std::string_view name) {
  for (const auto& entry : tools::builtin_tool_catalog())
    if (entry.name == name) return &entry;
  return nullptr;
}

// A world with a settable clock and tool definitions: catalogue entries that a test may change
// (by overriding one) and custom tools of its own.
class ToolGrantOperationsTest : public ::testing::Test {
 protected:
  zelt::testing::ScopedTempDir dir_;
  zelt::testing::ScopedEnv data_{"ZELT_DATA_DIR", dir_.path().string()};
  std::int64_t now_ = 1'000'000;
  std::map<std::string, tools::ToolDef, std::less<>> overrides_;
  std::map<std::string, tools::CustomTool, std::less<>> customs_;
  GrantFacts facts_{.now = [this] { return now_; },
                    .lookup = [this](std::string_view name) -> std::optional<tools::ToolDefRef> {
                      if (const auto it = overrides_.find(name); it != overrides_.end())
                        return tools::ToolDefRef(it->second);
                      if (const auto* entry = catalogue_entry(name)) return tools::ToolDefRef(*entry);
                      if (const auto it = customs_.find(name); it != customs_.end())
                        return tools::ToolDefRef(it->second);
                      return std::nullopt;
                    }};

  void raise_risk(std::string_view name, tools::ToolRisk risk) {
    tools::ToolDef changed = *catalogue_entry(name);
    changed.risk = risk;
    overrides_.insert_or_assign(std::string(name), changed);
  }
  void add_custom(std::string name, json parameters, std::string command) {
    customs_.insert_or_assign(name, tools::CustomTool{.name = name, .description = "custom",
                                                      .parameters = std::move(parameters),
                                                      .command_template = std::move(command), .source = std::nullopt});
  }
  Result<ToolGrant> create(std::string_view tool, bool skip = false, std::optional<std::uint64_t> expires = {},
                           std::string_view note = "") {
    return create_tool_grant(tool, skip, GrantSource::Settings, note, expires, facts_);
  }
};

TEST_F(ToolGrantOperationsTest, FingerprintsFollowTheDefinition) {
  const auto read_file = tool_grant_fingerprint("read_file", facts_);
  ASSERT_TRUE(read_file);
  EXPECT_EQ(read_file->origin, GrantOrigin::Builtin);
  EXPECT_EQ(read_file->fingerprint.size(), 8u);
  EXPECT_EQ(read_file->fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(tool_grant_fingerprint("no_such_tool", facts_), std::nullopt);

  add_custom("deploy", json::parse(R"({"type":"object","properties":{"a":{},"b":{}}})"), "deploy {a}");
  const auto before = tool_grant_fingerprint("deploy", facts_);
  add_custom("deploy", json::parse(R"({"properties":{"b":{},"a":{}},"type":"object"})"), "deploy {a}");
  EXPECT_EQ(tool_grant_fingerprint("deploy", facts_), before);
  EXPECT_EQ(before->origin, GrantOrigin::Custom);
  add_custom("deploy", json::parse(R"({"type":"object","properties":{"a":{},"b":{}}})"), "deploy --force {a}");
  EXPECT_NE(tool_grant_fingerprint("deploy", facts_), before);
}

TEST_F(ToolGrantOperationsTest, SkipConfirmIsAllowedOnlyForPlainReadTools) {
  add_custom("deploy", json::object(), "deploy");
  // A network tool counts as plain read when its risk is low.
  tools::ToolDef low_risk_fetch = *catalogue_entry("fetch_url");
  low_risk_fetch.risk = tools::ToolRisk::Low;
  overrides_.insert_or_assign("fetch_url", low_risk_fetch);
  const struct {
    const char* tool;
    bool accepted;
  } cases[] = {{"read_file", true},  {"fetch_url", true},         {"web_search", false},
               {"write_file", false}, {"run_shell_command", false}, {"deploy", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const auto created = create(c.tool, true);
    EXPECT_EQ(created.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(created.error().message,
                fmt::format("工具 `{}` 不是低风险只读工具，不能设置「以后不再确认」", c.tool));
    }
  }
  raise_risk("read_file", tools::ToolRisk::Medium);
  EXPECT_FALSE(is_plain_read_tool("read_file", facts_));
}

TEST_F(ToolGrantOperationsTest, AnExpiryMustLieAfterNow) {
  auto at_now = create("read_file", false, static_cast<std::uint64_t>(now_));
  ASSERT_FALSE(at_now);
  EXPECT_EQ(at_now.error().message, "过期时间必须晚于当前时间");
  auto later = create("read_file", false, static_cast<std::uint64_t>(now_ + 1));
  ASSERT_TRUE(later);
  EXPECT_EQ(list_tool_grants(facts_)[0].status, ToolGrantStatus::Active);
  ++now_;
  EXPECT_EQ(list_tool_grants(facts_)[0].status, ToolGrantStatus::Expired);
  EXPECT_EQ(set_tool_grant_expiry("read_file", static_cast<std::uint64_t>(now_), facts_).error().message,
            "过期时间必须晚于当前时间");
  ASSERT_TRUE(set_tool_grant_expiry("read_file", std::nullopt, facts_));
  EXPECT_EQ(list_tool_grants(facts_)[0].status, ToolGrantStatus::Active);

  // A clock before 1970 lets any expiry above 0 pass and grants at 0.
  now_ = -5;
  const auto early = create("web_search", false, 1);
  ASSERT_TRUE(early);
  EXPECT_EQ(early->granted_at, 0u);
}

TEST_F(ToolGrantOperationsTest, ARaisedRiskNeedsReviewAndTheReviewTakesTheNewFingerprint) {
  ASSERT_TRUE(create("read_file", true));
  EXPECT_EQ(list_tool_grants(facts_)[0].skip_allowed, true);
  const auto old_fingerprint = list_tool_grants(facts_)[0].grant.fingerprint;

  raise_risk("read_file", tools::ToolRisk::Medium);
  const auto listing = list_tool_grants(facts_);
  EXPECT_EQ(listing[0].status, ToolGrantStatus::NeedsReview);
  EXPECT_FALSE(listing[0].skip_allowed);

  now_ += 50;
  const auto lines_before = audit_lines();
  const auto reviewed = review_tool_grant("read_file", facts_);
  ASSERT_TRUE(reviewed) << reviewed.error().message;
  EXPECT_EQ(reviewed->fingerprint, tool_grant_fingerprint("read_file", facts_)->fingerprint);
  EXPECT_NE(reviewed->fingerprint, old_fingerprint);
  EXPECT_EQ(reviewed->reviewed_at, static_cast<std::uint64_t>(now_));
  EXPECT_FALSE(reviewed->skip_confirm);
  EXPECT_EQ(list_tool_grants(facts_)[0].status, ToolGrantStatus::Active);
  EXPECT_EQ(audit_lines(), lines_before + 1);
}

TEST_F(ToolGrantOperationsTest, ReviewRefusalsChangeNothing) {
  add_custom("deploy", json::object(), "deploy");
  ASSERT_TRUE(create("read_file"));
  ASSERT_TRUE(create("deploy"));
  ASSERT_TRUE(create("web_search", false, static_cast<std::uint64_t>(now_ + 10)));
  customs_.clear();
  now_ += 10;
  const auto lines = audit_lines();
  const auto file = std::filesystem::last_write_time(tool_grants_path());
  const struct {
    const char* tool;
    const char* error;
  } cases[] = {{"read_file", "工具定义未变化，无需复核"},
               {"deploy", "工具已不存在，无法复核；请撤销授权"},
               {"web_search", "授权已过期，无法复核；请续期或撤销"},
               {"list_directory", "工具 `list_directory` 没有长期授权"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const auto reviewed = review_tool_grant(c.tool, facts_);
    ASSERT_FALSE(reviewed);
    EXPECT_EQ(reviewed.error().message, c.error);
  }
  EXPECT_EQ(audit_lines(), lines);
  EXPECT_EQ(std::filesystem::last_write_time(tool_grants_path()), file);
  EXPECT_EQ(set_tool_grant_expiry("list_directory", std::nullopt, facts_).error().message,
            "工具 `list_directory` 没有长期授权");
}

TEST_F(ToolGrantOperationsTest, RevokingNothingGivesFalseAndWritesNothing) {
  const auto revoked = revoke_tool_grant("read_file", facts_);
  ASSERT_TRUE(revoked);
  EXPECT_FALSE(*revoked);
  EXPECT_FALSE(fs::exists(tool_grants_path()));
  EXPECT_FALSE(fs::exists(tool_grants_audit_path()));
}

TEST_F(ToolGrantOperationsTest, AnAliasIsStoredUnderItsMergedTool) {
  const auto created = create("send_email");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->tool, "email");
  EXPECT_EQ(list_tool_grants(facts_)[0].grant.tool, "email");
  const auto unknown = create("no_such_tool");
  EXPECT_EQ(unknown.error().message, "未知工具 `no_such_tool`");
}

TEST_F(ToolGrantOperationsTest, TheNoteIsRedactedAndCutTo120Characters) {
  zelt::testing::ScopedEnv no_keyring("ZELT_DISABLE_OS_KEYRING", "1");
  const std::string key = "plainvalue42AbCdEf";
  const auto created = create("read_file", false, {}, "API_KEY=" + key + "\n读 " + std::string(200, 'x'));
  ASSERT_TRUE(created);
  ASSERT_TRUE(created->note);
  EXPECT_EQ(created->note->find(key), std::string::npos) << *created->note;
  std::size_t chars = 0;
  for (unsigned char c : *created->note) chars += (c & 0xC0) != 0x80;
  EXPECT_EQ(chars, 120u);
}

}  // namespace
}  // namespace zelt::permissions
