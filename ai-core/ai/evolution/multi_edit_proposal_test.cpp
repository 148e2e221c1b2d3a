// Multi-edit proposals on the test binary's temporary data directory with the real configuration
// store.
#include "ai/evolution/multi_edit_proposal.hpp"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/evolution/description_artifacts.hpp"
#include "ai/evolution/error_text_testing.hpp"
#include "ai/evolution/evolution_fixture_testing.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::evolution {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using self_evolution::Candidate;
using self_evolution::CandidateKind;
using self_evolution::CandidateStatus;
using self_evolution::RequestedEdit;
using testing::error_of;
using ::testing::HasSubstr;
using ::testing::StartsWith;

RequestedEdit config_edit(std::string field, json value, std::string component = "config") {
  return RequestedEdit{std::move(component), std::nullopt, std::move(field), std::move(value)};
}

class MultiEditProposal : public testing::EvolutionFixture {
 protected:
  void adjust(config::AiConfig& config) override {
    config.self_evolution.auto_promote_config = false;
    config.custom_agents = {config::AgentProfile{"a", "A", "agent a", "Be kind.", std::nullopt}};
  }
  static std::vector<Candidate> candidates() { return *self_evolution::list_self_evolution_candidates(100); }
  Result<std::string> propose(const std::vector<RequestedEdit>& edits, std::string_view hypothesis = "更好") {
    return create_evolution_candidate(edits, stored(), hypothesis);
  }
};

TEST_F(MultiEditProposal, TheBudgetAndTheGroupingRules) {
  const std::vector<RequestedEdit> five(5, config_edit("memory.keep_recent_turns", 5));
  EXPECT_EQ(error_of(propose(five)), "本轮编辑预算为 4 个（已创建 0 个候选），收到 5 个");
  EXPECT_EQ(error_of(propose({})), "候选至少需要 1 个原子编辑");
  EXPECT_EQ(error_of(propose({config_edit("memory.keep_recent_turns", 5)})), "多编辑候选至少需要 2 个原子编辑");
  EXPECT_EQ(error_of(propose({config_edit("memory.keep_recent_turns", 5, "Config"),
                              config_edit(" memory.keep_recent_turns", 6, "config ")})),
            "多编辑候选包含重复编辑 `config::memory.keep_recent_turns`");
  EXPECT_EQ(error_of(propose({config_edit("  ", 5), config_edit("memory.enabled", false)})), "多编辑候选包含空 field");
  EXPECT_EQ(error_of(propose({RequestedEdit{"soul", "b", "soul", "冷静"},
                              RequestedEdit{"prompt", "a", "system_prompt", "Be brief."}})),
            "一个候选只能修改一个 Agent 的 soul/prompt；收到: a, b");
  zelt::testing::write_file(artifact_file_path(ArtifactKind::Skill), R"({"customs":[{"id":"review","description":"旧"}]})");
  EXPECT_EQ(error_of(propose({RequestedEdit{"skill_desc", "review", "description", "新"},
                              config_edit("memory.enabled", false)})),
            "skill/tool 描述候选不能与 config/soul/prompt 混合");
  EXPECT_TRUE(candidates().empty()) << "nothing is stored before the checks pass";

  const auto description = propose({RequestedEdit{"skill_desc", "review", "description", "新"}});
  ASSERT_TRUE(description) << description.error().message;
  EXPECT_THAT(*description, HasSubstr(" 已通过 L0（描述候选不做 L1/L2）（1 个编辑，组件 skill_desc），待确认转正"));
  const Candidate stored_description = candidates().front();
  EXPECT_EQ(stored_description.eval_split, "l0");
  EXPECT_TRUE(stored_description.base_artifact_hash);

  // With ten candidates stored the budget is two.
  for (int i = 0; i < 9; ++i) {
    Candidate c = stored_description;
    c.id += "-" + std::to_string(i);
    ASSERT_TRUE(self_evolution::save_candidate(c));
  }
  EXPECT_EQ(edit_budget(), 2u);
  EXPECT_EQ(error_of(propose({config_edit("memory.keep_recent_turns", 5), config_edit("memory.enabled", false),
                              config_edit("memory.search_top_k", 3)})),
            "本轮编辑预算为 2 个（已创建 10 个候选），收到 3 个");
}

TEST_F(MultiEditProposal, ARejectedSetOfEditsStaysRejectedInAnyOrder) {
  const std::vector<RequestedEdit> edits = {RequestedEdit{"soul", "a", "soul", "冷静"},
                                            config_edit("memory.keep_recent_turns", 6)};
  const auto first = propose(edits, "假设一");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_THAT(*first, StartsWith("📝 多编辑候选 "));
  EXPECT_THAT(*first, HasSubstr(" 已通过 L0/L1（2 个编辑，组件 config+soul），待确认转正"));
  const Candidate made = candidates().front();
  EXPECT_EQ(made.agent_id, "a");
  EXPECT_EQ(made.component, "config+soul");
  EXPECT_EQ(made.edits[0].component, "soul");

  // The same edits in the other order: one fingerprint, other old values list and new value.
  fs::remove_all(self_evolution::self_evolution_dir());
  ASSERT_TRUE(propose({edits[1], edits[0]}, "假设一"));
  const Candidate reordered = candidates().front();
  EXPECT_EQ(reordered.new_value_hash, made.new_value_hash);
  EXPECT_NE(reordered.old_value_hash, made.old_value_hash);
  EXPECT_NE(reordered.new_value, made.new_value);
  EXPECT_EQ(reordered.component, "config+soul");

  Candidate rejected = reordered;
  rejected.status = CandidateStatus::Rejected;
  ASSERT_TRUE(self_evolution::save_candidate(rejected));
  EXPECT_EQ(error_of(propose(edits, "另一个假设")), "同一组编辑已被拒绝过；换一个假设或调整参数后再试");
}

TEST_F(MultiEditProposal, AConfigurationOnlyProposalIsPromotedWhenTheSettingsAllow) {
  config_.self_evolution.auto_promote_config = true;
  save();
  const auto answer = propose({config_edit("memory.keep_recent_turns", 6), config_edit("memory.enabled", false)});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_THAT(*answer, StartsWith("✅ 候选 "));
  EXPECT_EQ(stored().memory.keep_recent_turns, 6u);
  EXPECT_FALSE(stored().memory.enabled);
  EXPECT_EQ(candidates().front().status, CandidateStatus::Promoted);
}

}  // namespace
}  // namespace zelt::evolution
