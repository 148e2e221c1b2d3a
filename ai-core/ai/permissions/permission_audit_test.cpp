#include "ai/permissions/permission_audit.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "ai/tasks/project_key.hpp"
#include "base/hash.hpp"
#include "base/paths.hpp"
#include "log/test_support.hpp"

namespace zelt::permissions {
namespace {

using Json = nlohmann::json;
using A = PermissionAction;
using M = PermissionAutoMode;

class PermissionAuditTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    std::filesystem::remove_all(base::data_path("tenants"));
    std::filesystem::remove(global());
    std::filesystem::remove(global().string() + ".1");
  }
  static std::filesystem::path global() { return base::data_path("ai/permission_audit.jsonl"); }
  static std::filesystem::path tenant_file(const std::string& id) {
    return base::data_path("tenants") / id / "ai" / "permission_audit.jsonl";
  }
  // The file's lines, parsed.
  static std::vector<Json> lines(const std::filesystem::path& file) {
    std::vector<Json> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }
  static void append(M mode, const PermissionDecision& d, const std::optional<TenantScope>& scope,
                     const Json& args = Json::object(), std::string_view tool = "read_file") {
    append_permission_audit(mode, tool, args, d, std::filesystem::path("/work/p"), false, scope);
  }
};

const PermissionDecision kAllow{"只读低风险", "mode_project_l0", true, A::Allow, ActionTier::L0};
const PermissionDecision kAsk{"网络", "l3_ask", false, A::Ask, ActionTier::L3};
const PermissionDecision kDeny{"不行", "hard_deny", false, A::Deny, ActionTier::L4};
const PermissionDecision kHookAllow{"租户权限 hook 放行", "permission_hook_allow", true, A::Allow, ActionTier::L1};
const PermissionDecision kTenantAllow{"x", "tenant_rule", false, A::Allow, ActionTier::L1};
const PermissionDecision kOffAllow{"y", "off_baseline", false, A::Allow, ActionTier::L1};

TEST_F(PermissionAuditTest, ModeOffWritesOnlyWhatANamedTenantMustKeep) {
  const TenantScope acme{"acme", "ws", "bob", "dev", 3};
  const TenantScope deflt{"default", "ws", "bob", "dev", 3};
  for (const auto& d : {kAllow, kAsk, kDeny, kHookAllow}) {
    append(M::Off, d, std::nullopt);
    append(M::Off, d, deflt);
  }
  EXPECT_FALSE(std::filesystem::exists(global()));
  for (const auto& d : {kAsk, kDeny, kHookAllow, kTenantAllow, kOffAllow, kAllow}) append(M::Off, d, acme);
  std::vector<std::string> rules;
  for (const auto& line : lines(tenant_file("acme"))) rules.push_back(line["rule"]);
  EXPECT_EQ(rules, (std::vector<std::string>{"l3_ask", "hard_deny", "permission_hook_allow", "tenant_rule"}));
  EXPECT_FALSE(std::filesystem::exists(global()));
}

TEST_F(PermissionAuditTest, LineMembersDefaultsAndFiles) {
  append(M::Project, kAllow, std::nullopt, Json{{"path", "a"}});
  auto all = lines(global());
  ASSERT_EQ(all.size(), 1u);
  Json line = all[0];
  ASSERT_TRUE(line["ts"].is_string());
  EXPECT_EQ(line["ts"].get<std::string>().size() >= 25, true);
  line.erase("ts");
  EXPECT_EQ(line, (Json{{"action", "allow"}, {"actor_id", nullptr}, {"args_digest", base::sha256_hex(R"({"path":"a"})")},
                        {"auto", true}, {"level", "L0"}, {"mode", "project"}, {"permission_revision", nullptr},
                        {"project_key", tasks::project_key(std::filesystem::path("/work/p"))},
                        {"reason", "只读低风险"}, {"remote", false}, {"role", nullptr}, {"rule", "mode_project_l0"},
                        {"tenant_id", "default"}, {"tool", "read_file"}, {"workspace_id", "default"}}));
  // Keys are written in sorted order.
  const std::string raw = log::testing::read_file(global());
  EXPECT_EQ(raw.find("{\"action\":"), 0u);
  EXPECT_LT(raw.find("\"tool\""), raw.find("\"ts\""));
  EXPECT_LT(raw.find("\"ts\""), raw.find("\"workspace_id\""));

  // An empty tenant id is written as it is and goes to the global file.
  append(M::Project, kAsk, TenantScope{"", "w", "a", "r", 9});
  all = lines(global());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1]["tenant_id"], "");
  EXPECT_EQ(all[1]["permission_revision"], 9);
  EXPECT_EQ(all[1]["actor_id"], "a");
}

TEST_F(PermissionAuditTest, ReasonDigestAndToolName) {
  PermissionDecision d = kAsk;
  d.reason = "Authorization: Bearer plainvalue42abc, " + std::string(600, 'r');
  append(M::Project, d, std::nullopt, Json{{"b", 1}, {"a", {{"y", 2}, {"x", 3}}}}, "git_log");
  append(M::Project, kAsk, std::nullopt, Json::parse(R"({"a":{"x":3,"y":2},"b":1})"));
  const auto all = lines(global());
  ASSERT_EQ(all.size(), 2u);
  const std::string reason = all[0]["reason"];
  EXPECT_EQ(reason.find("plainvalue42abc"), std::string::npos) << reason.substr(0, 80);
  EXPECT_EQ(reason.size() - std::string("…").size(), 500u);  // ASCII text: one byte a character
  EXPECT_EQ(reason.substr(reason.size() - 3), "…");
  EXPECT_EQ(all[0]["args_digest"], all[1]["args_digest"]);
  EXPECT_EQ(all[0]["tool"], "git");
}

TEST_F(PermissionAuditTest, RotatesAtEightMebibytes) {
  std::filesystem::create_directories(global().parent_path());
  const struct {
    std::uintmax_t size;
    bool rotated;
  } cases[] = {{8388607, false}, {8388608, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    clear();
    std::filesystem::create_directories(global().parent_path());
    { std::ofstream(global(), std::ios::binary) << std::string(c.size, 'x'); }
    append(M::Project, kAsk, std::nullopt);
    const auto rotated = std::filesystem::path(global().string() + ".1");
    EXPECT_EQ(std::filesystem::exists(rotated), c.rotated);
    if (c.rotated) {
      EXPECT_EQ(std::filesystem::file_size(rotated), c.size);
      EXPECT_EQ(lines(global()).size(), 1u);
    } else {
      EXPECT_GT(std::filesystem::file_size(global()), c.size);
    }
  }
}

TEST(PermissionAuditPath, GlobalWhateverTheTenant) {
  EXPECT_EQ(permission_audit_path_text(), base::data_path("ai/permission_audit.jsonl").string());
  EXPECT_EQ(permission_audit_path(TenantScope{"acme", "", "", "", 0}),
            base::data_path("tenants/acme/ai/permission_audit.jsonl"));
  EXPECT_EQ(permission_audit_path(TenantScope{"../x", "", "", "", 0}), base::data_path("ai/permission_audit.jsonl"));
}

}  // namespace
}  // namespace zelt::permissions
