#include "ai/agent_org/org_budget.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org {
namespace {

namespace fs = std::filesystem;

// A project with organisations written straight into their `org.json`.
class OrgBudgetProject : public ::testing::Test {
 protected:
  const fs::path& root() const { return project_.path(); }
  fs::path usage_path(std::string_view id) const { return root() / ".zelt-agent/org" / std::string(id) / "usage.json"; }

  // An organisation whose coordinator is `coordinator` and whose one role runs `agent`.
  void add_org(std::string_view id, nlohmann::json budget = nullptr, std::string_view agent = "worker",
               std::string_view coordinator = "lead", std::vector<std::string> teams = {}) {
    nlohmann::json org = {{"id", id},
                          {"name", id},
                          {"coordinator", coordinator},
                          {"workspace", ""},
                          {"roles", {{{"id", "dev"}, {"name", "dev"}, {"agent", agent}}}}};
    if (!budget.is_null()) org["budget"] = budget;
    if (!teams.empty()) {
      org["kind"] = "program";
      org["teams"] = teams;
    }
    zelt::testing::write_file(root() / ".zelt-agent/org" / std::string(id) / "org.json", org.dump());
  }

 private:
  zelt::testing::ScopedTempDir project_;
};

TEST_F(OrgBudgetProject, RecordingAddsOnlyWhatCountsAndWritesTheFileInItsOrder) {
  add_org("acme");
  const struct {
    std::uint64_t tokens;
    double cost;
    bool secondmate;
    std::uint64_t tokens_after;
    double cost_after;
    std::uint64_t secondmate_tokens_after;
  } rounds[] = {
      {0, 0.0, false, 0, 0.0, 0},      // nothing spent: no file
      {0, -1.0, false, 0, 0.0, 0},     // a negative cost alone: no file
      {5, -2.0, false, 5, 0.0, 0},     // tokens count, the negative cost does not
      {3, 0.25, true, 8, 0.25, 3},     // a secondmate round counts in both
      {0, 0.5, false, 8, 0.75, 3},     // cost alone counts
  };
  for (const auto& r : rounds) {
    SCOPED_TRACE(::testing::Message() << r.tokens << " " << r.cost);
    ASSERT_TRUE(record_org_usage(root(), "acme", r.tokens, r.cost, r.secondmate));
    const auto usage = load_usage_json(root(), "acme");
    EXPECT_EQ(usage.tokens, r.tokens_after);
    EXPECT_DOUBLE_EQ(usage.cost_usd, r.cost_after);
    EXPECT_EQ(usage.secondmate_tokens, r.secondmate_tokens_after);
    EXPECT_EQ(fs::exists(usage_path("acme")), r.tokens_after != 0 || r.cost_after > 0.0);
  }
  const std::string text = zelt::testing::read_file(usage_path("acme"));
  EXPECT_EQ(text.rfind("{\n  \"tokens\": 8,\n  \"cost_usd\": 0.75,\n  \"secondmate_tokens\": 3,\n", 0), 0u) << text;
  EXPECT_NE(text.find("\"updated_at\": \"20"), std::string::npos);
  EXPECT_EQ(text.back(), '}');

  const auto missing = record_org_usage(root(), "nobody", 1, 0.0, false);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("nobody"), std::string::npos) << missing.error();
}

TEST_F(OrgBudgetProject, BudgetStatusAndNoticeFollowTheLimits) {
  const struct {
    const char* name;
    nlohmann::json budget;
    std::uint64_t tokens;
    double cost;
    bool exceeded;
    const char* detail;  // nullptr: none
    bool notice;
  } cases[] = {
      {"no budget", nullptr, 100, 9.0, false, nullptr, false},
      {"zero tokens stops at once", {{"max_tokens", 0}, {"enforce", true}}, 0, 0.0, true, "tokens 0 / 0", true},
      {"under the limit", {{"max_tokens", 10}}, 9, 0.0, false, nullptr, false},
      {"at the limit", {{"max_tokens", 10}}, 10, 0.0, true, "tokens 10 / 10", true},
      {"not enforced reports only", {{"max_tokens", 10}, {"enforce", false}}, 50, 0.0, true, "tokens 50 / 10", false},
      {"both limits in order", {{"max_tokens", 10}, {"max_cost_usd", 1.5}}, 12, 2.0, true,
       "tokens 12 / 10，cost $2.0000 / $1.5000", true},
      {"cost only", {{"max_tokens", 100}, {"max_cost_usd", 1.0}}, 12, 1.0, true, "cost $1.0000 / $1.0000", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "org-" + std::to_string(n++);
    add_org(id, c.budget);
    ASSERT_TRUE(record_org_usage(root(), id, c.tokens, c.cost, false));
    auto status = org_budget_status(root(), id);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->org_id, id);
    EXPECT_EQ(status->exceeded, c.exceeded);
    EXPECT_EQ(status->exceeded_detail, c.detail ? std::optional<std::string>(c.detail) : std::nullopt);
    const auto notice = org_budget_exceeded_notice(root(), id);
    if (c.notice)
      EXPECT_EQ(notice, "org `" + id + "` 预算已用尽（" + c.detail + "）：已硬停。请调高 org.json 的 budget 上限或等待新周期。");
    else
      EXPECT_EQ(notice, std::nullopt);
  }
  EXPECT_FALSE(org_budget_status(root(), "absent"));
  EXPECT_EQ(org_budget_exceeded_notice(root(), "absent"), std::nullopt);
}

TEST_F(OrgBudgetProject, ProgramCountsEachListedTeamWhileATeamSeesItsOwn) {
  add_org("team-a", {{"max_tokens", 100}});
  add_org("prog", {{"max_tokens", 30}}, "worker", "lead", {"team-a", "team-a", "ghost"});
  ASSERT_TRUE(record_org_usage(root(), "team-a", 10, 0.0, false));
  ASSERT_TRUE(record_org_usage(root(), "prog", 5, 0.0, false));
  auto program = org_budget_status(root(), "prog");
  ASSERT_TRUE(program);
  EXPECT_EQ(program->used_tokens, 25u);  // 5 of its own, team-a listed twice, ghost adds nothing
  EXPECT_FALSE(program->exceeded);
  ASSERT_TRUE(record_org_usage(root(), "team-a", 3, 0.0, false));
  EXPECT_EQ(org_budget_exceeded_notice(root(), "prog"),
            "org `prog` 预算已用尽（tokens 31 / 30）：已硬停。请调高 org.json 的 budget 上限或等待新周期。");
  EXPECT_EQ(org_budget_status(root(), "team-a")->used_tokens, 13u);
}

TEST_F(OrgBudgetProject, UnreadableUsageIsKeptAsideAndHoldsAnEnforcedBudget) {
  add_org("acme", {{"max_tokens", 1000}});
  add_org("free");
  for (const char* id : {"acme", "free"})
    zelt::testing::write_file(usage_path(id), R"({"tokens": 3, "tokens": 4})");
  EXPECT_EQ(load_usage_json(root(), "acme"), OrgUsage{});
  const auto refused = record_org_usage(root(), "acme", 1, 0.0, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(zelt::testing::read_file(usage_path("acme")), R"({"tokens": 3, "tokens": 4})");
  EXPECT_TRUE(fs::exists(usage_path("acme").string() + ".corrupt.bak"));
  EXPECT_EQ(org_budget_exceeded_notice(root(), "acme"),
            "org `acme` 预算已用尽（usage.json 无法读取）：已硬停。请调高 org.json 的 budget 上限或等待新周期。");
  // Without a limit there is nothing to hold.
  EXPECT_FALSE(org_budget_status(root(), "free")->exceeded);
  // Either way the status says the used figures are unknown.
  EXPECT_TRUE(org_budget_status(root(), "acme")->usage_unreadable);
  EXPECT_TRUE(org_budget_status(root(), "free")->usage_unreadable);
  add_org("fresh");
  EXPECT_FALSE(org_budget_status(root(), "fresh")->usage_unreadable);
}

TEST_F(OrgBudgetProject, AnAgentBelongsToExactlyOneOrganisationOrNone) {
  add_org("alpha", nullptr, "coder", "boss");
  add_org("beta", nullptr, "tester", "boss");
  const struct {
    const char* agent;
    const char* org;  // nullptr: none
  } cases[] = {{"coder", "alpha"}, {"  tester\n", "beta"}, {"boss", nullptr}, {"", nullptr},
               {"Coder", nullptr}, {"nobody", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent);
    const auto org = find_orgs_of_agent(root(), c.agent);
    EXPECT_EQ(org ? std::optional<std::string>(org->id) : std::nullopt,
              c.org ? std::optional<std::string>(c.org) : std::nullopt);
  }
  EXPECT_TRUE(org_if_agent_has_role(root(), "boss", "beta"));
  EXPECT_FALSE(org_if_agent_has_role(root(), "coder", "beta"));
}

TEST_F(OrgBudgetProject, FourProcessesRecordingTogetherLoseNoRound) {
  add_org("acme");
  constexpr int kProcesses = 4;
  constexpr int kRounds = 50;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int r = 0; r < kRounds; ++r) ok = record_org_usage(root(), "acme", 1, 0.0, false).has_value() && ok;
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(load_usage_json(root(), "acme").tokens, std::uint64_t{kProcesses * kRounds});
}

}  // namespace
}  // namespace zelt::agent_org
