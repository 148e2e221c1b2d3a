// The self_evolution tool's entries on the test binary's temporary data directory.
#include "ai/evolution/self_evolution_tool.hpp"

#include <algorithm>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/evolution/error_text_testing.hpp"
#include "ai/evolution/evolution_fixture_testing.hpp"
#include "ai/evolution/proposal_repo_testing.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "ai/skills/skill_stats.hpp"
#include "base/paths.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::evolution {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using self_evolution::Candidate;
using self_evolution::CandidateStatus;
using testing::error_of;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string read(const json& args) {
  auto answer = run_self_evolution_read_action(args);
  return answer ? *answer : "ERROR " + answer.error().message;
}
std::string write(const json& args) {
  auto answer = run_self_evolution_write_action(args);
  return answer ? *answer : "ERROR " + answer.error().message;
}

Candidate stored_candidate(int n, CandidateStatus status = CandidateStatus::Candidate) {
  Candidate c;
  c.id = fmt::format("20260101-1000{:02}-{:012}", n % 60, n);
  c.created_at = fmt::format("2026-01-01 10:{:02}:{:02}", n / 60, n % 60);
  c.agent_id = "assistant";
  c.field = "memory.keep_recent_turns";
  c.status = status;
  c.snapshot_path = "snapshots/" + c.id + ".json";
  EXPECT_TRUE(self_evolution::save_candidate(c));
  return c;
}

std::size_t line_count(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

class SelfEvolutionTool : public testing::EvolutionFixture {
 protected:
  void adjust(config::AiConfig& config) override { config.self_config_authorized = true; }
};

TEST_F(SelfEvolutionTool, ListLimitsAndLines) {
  EXPECT_EQ(read({{"action", "list"}}), "暂无自进化候选。");
  for (int n = 0; n < 105; ++n) stored_candidate(n);
  const struct {
    json limit;
    std::size_t lines;
  } cases[] = {{0, 1}, {500, 100}, {-3, 20}, {2.5, 20}, {5.0, 20}, {"7", 20}, {nullptr, 20}, {7, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit.dump());
    json args{{"action", "list"}};
    if (!c.limit.is_null()) args["limit"] = c.limit;
    const std::string text = read(args);
    ASSERT_THAT(text, StartsWith("自进化候选（最新在前）：\n"));
    EXPECT_EQ(line_count(text) - 1, c.lines);
  }
  // The newest first, as the five fields alone.
  EXPECT_EQ(read({{"action", "list"}, {"limit", 1}}),
            "自进化候选（最新在前）：\n20260101-100044-000000000104 | Candidate | Config | assistant | "
            "memory.keep_recent_turns\n");
}

TEST_F(SelfEvolutionTool, ListShowsGateReportsAndEdits) {
  Candidate c = stored_candidate(1, CandidateStatus::Promoted);
  c.kind = self_evolution::CandidateKind::MultiEdit;
  c.field = "multi";
  c.gate = self_evolution::GateReport{config::GateLevel::L1, "validation", 1.0F, 0.875F, 8, {}, 10};
  c.heldout = self_evolution::GateReport{config::GateLevel::L1, "heldout", 1.0F, 0.95F, 20, {}, 10};
  self_evolution::L2Report l2;
  l2.baseline = 0.5F;
  l2.candidate = 0.75F;
  l2.cost_tokens = 1234;
  c.l2 = l2;
  c.edits.resize(2);
  ASSERT_TRUE(self_evolution::save_candidate(c));
  EXPECT_EQ(read({{"action", "list"}}),
            "自进化候选（最新在前）：\n" + c.id +
                " | Promoted | MultiEdit | assistant | multi | gate validation 0.88 | heldout 0.95 | L2 0.75 vs 0.50 "
                "· 1234 tokens | edits 2\n");
}

TEST_F(SelfEvolutionTool, StatusCountsByStatus) {
  EXPECT_EQ(read({{"action", "status"}}), "自进化: 已启用 | gate=L0 | 候选 0 / 已转正 0 / 已拒绝 0 / 已回滚 0 | 最新 无");
  stored_candidate(3, CandidateStatus::Rejected);
  stored_candidate(9, CandidateStatus::Promoted);
  stored_candidate(5, CandidateStatus::Promoted);
  stored_candidate(4, CandidateStatus::RolledBack);
  config_.self_evolution.enabled = false;
  config_.self_evolution.gate.level = config::GateLevel::L2;
  save();
  EXPECT_EQ(read({{"action", "status"}}),
            "自进化: 未启用 | gate=L2 | 候选 0 / 已转正 2 / 已拒绝 1 / 已回滚 1 | 最新 2026-01-01 10:00:09");
}

TEST_F(SelfEvolutionTool, JournalIsCompactLinesNewestFirst) {
  EXPECT_EQ(read({{"action", "journal"}}), "暂无自进化 journal。");
  const Candidate c = stored_candidate(1);
  ASSERT_TRUE(self_evolution::write_evolution_journal("one", c, json{{"z", 1}}, std::chrono::system_clock::now()));
  ASSERT_TRUE(self_evolution::write_evolution_journal("two", c, json::object(), std::chrono::system_clock::now()));
  const std::string text = read({{"action", "journal"}, {"limit", 0}});
  ASSERT_THAT(text, StartsWith("自进化 journal（最新在前）：\n{\"agent_id\":\"assistant\","));
  EXPECT_EQ(line_count(text), 2u);
  EXPECT_THAT(text, HasSubstr("\"event\":\"two\""));
}

TEST_F(SelfEvolutionTool, ArgumentRefusals) {
  const struct {
    json args;
    std::string answer;
  } cases[] = {
      {{{"action", "proposal_show"}, {"id", "  "}}, "ERROR proposal_show 需要 id"},
      {{{"action", "proposal_show"}, {"id", 3}}, "ERROR proposal_show 需要 id"},
      {{{"action", "Status"}}, "ERROR self_evolution 未知只读 action: Status（可用 status / list / journal / "
                               "prune_suggestions / proposals / proposal_show）"},
      {{{"action", "propose"}}, "ERROR self_evolution 未知只读 action: propose（可用 status / list / journal / "
                                "prune_suggestions / proposals / proposal_show）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(read(c.args), c.answer);
  }
}

TEST_F(SelfEvolutionTool, WriteArgumentRefusals) {
  const struct {
    json args;
    std::string answer;
  } cases[] = {
      {{{"action", "reject"}, {"id", ""}}, "ERROR reject 需要 id"},
      {{{"action", "reject"}, {"id", "  "}}, "ERROR 候选 id 无效:   "},
      {{{"action", "promote"}}, "ERROR promote 需要 id"},
      {{{"action", "rollback"}, {"id", 1}}, "ERROR rollback 需要 id"},
      {{{"action", "l2"}}, "ERROR l2 需要 id"},
      {{{"action", "review_proposal"}}, "ERROR review_proposal 需要 id"},
      {{{"action", "proposal_worktree"}}, "ERROR proposal_worktree 需要 id"},
      {{{"action", "proposal_worktree_remove"}}, "ERROR proposal_worktree_remove 需要 id"},
      // The id comes before every other argument.
      {{{"action", "record_ci"}, {"exit_code", 1.5}}, "ERROR record_ci 需要 id"},
      {{{"action", "record_merge"}}, "ERROR record_merge 需要 id"},
      {{{"action", "propose"}}, "ERROR propose 需要 edits 数组"},
      {{{"action", "propose"}, {"edits", json::object()}}, "ERROR propose 需要 edits 数组"},
      {{{"action", "propose"}, {"edits", {{{"field", "  "}, {"value", 1}}}}}, "ERROR 每个 edit 需要非空 field"},
      {{{"action", "propose"}, {"edits", {{{"value", 1}}}}}, "ERROR 每个 edit 需要非空 field"},
      {{{"action", "propose"}, {"edits", {{{"field", "memory.keep_recent_turns"}}}}}, "ERROR 每个 edit 需要 value"},
      {{{"action", "propose_code"}, {"patch", 1}}, "ERROR propose_code 需要 patch（unified diff 文本）"},
      {{{"action", "propose_code"}, {"patch", "x"}}, "ERROR propose_code 需要 title"},
      {{{"action", "status"}}, "ERROR self_evolution 未知写 action: status（可用 propose / propose_code / promote / reject / "
                              "rollback / review_proposal / proposal_worktree / proposal_worktree_remove / record_ci / "
                              "record_merge / l2）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(write(c.args), c.answer);
  }
  // A null value passes the tool's checks and reaches the candidate's own.
  const std::string null_value =
      write({{"action", "propose"}, {"edits", {{{"field", "memory.keep_recent_turns"}, {"value", nullptr}}}}});
  EXPECT_NE(null_value, "ERROR 每个 edit 需要 value");
  EXPECT_NE(null_value, "ERROR propose 需要 edits 数组");
}

TEST_F(SelfEvolutionTool, AuthorisationAndEnablementComeFirst) {
  config_.self_config_authorized = false;
  save();
  for (const char* action : {"propose", "promote", "record_ci", "status", "nonsense"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(write({{"action", action}}), "ERROR 自配置未授权。请在设置 → 权限中开启「允许 AI 修改自身配置」。");
  }
  config_.self_config_authorized = true;
  config_.self_evolution.enabled = false;
  save();
  EXPECT_EQ(write({{"action", "reject"}}), "ERROR 自进化未启用。请在设置中开启「自进化候选机制」后再试。");
  // Reading needs neither.
  EXPECT_THAT(read({{"action", "status"}}), StartsWith("自进化: 未启用"));
}

TEST_F(SelfEvolutionTool, ProposeStoresACandidateThroughTheEngine) {
  const std::string answer =
      write({{"action", "propose"},
             {"hypothesis", "少留几轮"},
             {"edits", {{{"field", " memory.keep_recent_turns "}, {"value", 6}, {"target", "  "}},
                        {{"field", "memory.search_top_k"}, {"value", 3}, {"component", "config"}}}}});
  EXPECT_THAT(answer, StartsWith("✅ 候选 "));
  const auto listed = *self_evolution::list_self_evolution_candidates(10);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].hypothesis, "少留几轮");
  ASSERT_EQ(listed[0].edits.size(), 2u);
  EXPECT_EQ(listed[0].edits[0].field, "memory.keep_recent_turns");
  EXPECT_EQ(listed[0].edits[0].target, std::nullopt);
  EXPECT_EQ(stored().memory.keep_recent_turns, 6u);
  EXPECT_EQ(write({{"action", "rollback"}, {"id", listed[0].id}}), "✅ 候选 " + listed[0].id + " 已回滚");
  EXPECT_EQ(stored().memory.keep_recent_turns, 4u);
}

class SelfEvolutionToolProposals : public testing::ProposalRepoFixture {
 protected:
  void adjust(config::AiConfig& config) override {
    ProposalRepoFixture::adjust(config);
    config.self_config_authorized = true;
  }
};

TEST_F(SelfEvolutionToolProposals, ExitCodesOfRecordCi) {
  const std::string id = testing::proposal_id_in(
      write({{"action", "propose_code"}, {"title", "t"}, {"patch", testing::context_patch()}}));
  const struct {
    json exit_code;
    std::string answer;
  } cases[] = {
      {256, "ERROR exit_code 超出范围"},
      {-256, "ERROR exit_code 超出范围"},
      {1.0, "ERROR record_ci 需要 exit_code"},
      {"1", "ERROR record_ci 需要 exit_code"},
      {nullptr, "ERROR record_ci 需要 exit_code"},
      {json(18446744073709551615ULL), "ERROR record_ci 需要 exit_code"},
      {-255, "已记录 CI 证据：make（exit=-255，失败）。应用本身未执行该命令。"},
      {255, "已记录 CI 证据：make（exit=255，失败）。应用本身未执行该命令。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit_code.dump());
    json args{{"action", "record_ci"}, {"id", id}, {"command", "make"}};
    if (!c.exit_code.is_null()) args["exit_code"] = c.exit_code;
    EXPECT_EQ(write(args), c.answer);
  }
  EXPECT_THAT(read({{"action", "proposals"}, {"limit", 1}}), HasSubstr("    CI: make (exit=255, 失败)\n"));
  EXPECT_THAT(read({{"action", "proposal_show"}, {"id", " " + id + " "}}), StartsWith("提案 " + id + " | ci_failed | t"));
}

class PruneSuggestions : public testing::EvolutionFixture {
 protected:
  static fs::path ai_file(const char* name) { return base::data_path("ai") / name; }
  void TearDown() override {
    for (const char* name : {"skill_stats.json", "skills.json", "custom_tool_stats.json", "custom_tools.json"})
      fs::remove(ai_file(name));
    EvolutionFixture::TearDown();
  }
};

TEST_F(PruneSuggestions, WithoutStatisticsThreeLines) {
  EXPECT_EQ(read({{"action", "prune_suggestions"}}),
            "修剪建议（仅建议，未删除任何内容）：\n没有需要修剪的技能/工具（只统计已有使用记录的项；从未使用的不会建议）。\n"
            "删除仍由用户通过现有 skill / custom_tool 管理入口执行；自进化不自动删除。");
}

TEST_F(PruneSuggestions, IdleArchivedAndPinnedSkillsAndIdleTools) {
  const std::int64_t now = skills::skill_stats_now_secs();
  const std::int64_t year_ago = now - 365 * 24 * 3600;
  json customs = json::array();
  for (const char* id : {"my-pinned", "my-archived", "my-idle", "my-recent", "my-unlisted"})
    customs.push_back({{"id", id}, {"name", id}, {"description", "d"}, {"system_prompt", "p"}});
  zelt::testing::write_file(ai_file("skills.json"), json{{"customs", customs}}.dump());
  zelt::testing::write_file(
      ai_file("skill_stats.json"),
      json{{"stats",
            {{"my-pinned", {{"use_count", 2}, {"last_used_secs", year_ago}, {"pinned", true}}},
             {"my-archived", {{"use_count", 5}, {"last_used_secs", now}, {"archived", true}}},
             {"my-idle", {{"use_count", 1}, {"last_used_secs", now - 40 * 24 * 3600}}},
             {"my-recent", {{"use_count", 9}, {"last_used_secs", now - 3600}}}}}}
          .dump());
  zelt::testing::write_file(ai_file("custom_tools.json"),
                            json::array({{{"name", "old-tool"}}, {{"name", "plugin-tool"}, {"source", "plugin:x"}},
                                         {{"name", "never-used"}}})
                                .dump());
  zelt::testing::write_file(ai_file("custom_tool_stats.json"),
                            json{{"stats",
                                  {{"old-tool", {{"use_count", 4}, {"last_used_secs", year_ago}}},
                                   {"plugin-tool", {{"use_count", 4}, {"last_used_secs", year_ago}}},
                                   {"never-used", {{"use_count", 0}, {"last_used_secs", 0}}}}}}
                                .dump());
  EXPECT_EQ(read({{"action", "prune_suggestions"}}),
            "修剪建议（仅建议，未删除任何内容）：\n- skill `my-archived`：已归档（使用 5 次）\n"
            "- skill `my-idle`：30 天未使用（使用 1 次）\n- tool `old-tool`：30 天未使用（使用 4 次）\n"
            "删除仍由用户通过现有 skill / custom_tool 管理入口执行；自进化不自动删除。");
  EXPECT_EQ(read({{"action", "prune_suggestions"}, {"limit", 0}}),
            "修剪建议（仅建议，未删除任何内容）：\n- skill `my-archived`：已归档（使用 5 次）\n"
            "删除仍由用户通过现有 skill / custom_tool 管理入口执行；自进化不自动删除。");
}

}  // namespace
}  // namespace zelt::evolution
