// Rollback on the test binary's temporary data directory with the real configuration store.
#include "ai/evolution/candidate_rollback.hpp"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/evolution/candidate_promotion.hpp"
#include "ai/evolution/description_artifacts.hpp"
#include "ai/evolution/error_text_testing.hpp"
#include "ai/evolution/evolution_fixture_testing.hpp"
#include "ai/evolution/self_config_candidates.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "ai/self_evolution/value_hash.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::evolution {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using self_evolution::Candidate;
using self_evolution::CandidateEdit;
using self_evolution::CandidateKind;
using self_evolution::CandidateStatus;
using testing::error_of;

class CandidateRollback : public testing::EvolutionFixture {
 protected:
  void adjust(config::AiConfig& config) override { config.self_evolution.auto_promote_soul = true; }
  // The id of the candidate a promoted answer names.
  static std::string id_in(const std::string& answer) {
    const auto start = answer.find("候选 ") + std::string("候选 ").size();
    return answer.substr(start, answer.find(' ', start) - start);
  }
  // A promoted multi-edit stored by hand with its snapshot.
  static Candidate stored_multi_edit(std::vector<CandidateEdit> edits, bool with_snapshot_edits = true) {
    Candidate c;
    c.id = "20261229-101500-0123456789ab";
    c.kind = CandidateKind::MultiEdit;
    c.field = "multi";
    c.status = CandidateStatus::Promoted;
    c.snapshot_path = "snapshots/" + c.id + ".json";
    c.edits = std::move(edits);
    std::string snapshot = *self_evolution::build_snapshot_json(c, nullptr);
    if (!with_snapshot_edits) snapshot = R"({"old":null})";
    EXPECT_TRUE(self_evolution::write_store_file(self_evolution::self_evolution_dir() / c.snapshot_path, snapshot));
    EXPECT_TRUE(self_evolution::save_candidate(c));
    return c;
  }
};

TEST_F(CandidateRollback, OnlyAPromotedCandidateStillInEffectIsRolledBack) {
  config_.self_evolution.auto_promote_config = false;
  save();
  const std::string waiting = *config_path_candidate(stored(), "memory.keep_recent_turns", 6);
  const std::string id = id_in(waiting);
  EXPECT_EQ(error_of(rollback_candidate(id)), fmt::format("候选 {} 当前状态为 Candidate，只有已转正的候选可回滚", id));
  ASSERT_TRUE(promote_candidate_by_id(id));
  EXPECT_EQ(stored().memory.keep_recent_turns, 6u);

  config::AiConfig changed = stored();
  changed.memory.keep_recent_turns = 7;
  save_config(changed);
  EXPECT_EQ(error_of(rollback_candidate(id)), "当前配置/人格已被其他修改，拒绝回滚（请人工合并）");
  EXPECT_EQ(self_evolution::load_candidate(id)->status, CandidateStatus::Promoted);
  changed.memory.keep_recent_turns = 6;
  save_config(changed);
  EXPECT_EQ(*rollback_candidate(id), fmt::format("✅ 候选 {} 已回滚", id));
  EXPECT_EQ(stored().memory.keep_recent_turns, 4u);
  EXPECT_EQ(self_evolution::load_candidate(id)->status, CandidateStatus::RolledBack);
  EXPECT_EQ(self_evolution::read_evolution_journal(1).front()["event"], "rolled_back");
  EXPECT_EQ(error_of(rollback_candidate(id)), fmt::format("候选 {} 当前状态为 RolledBack，只有已转正的候选可回滚", id));
}

TEST_F(CandidateRollback, AResetComesBackToTheSavedPersona) {
  config_.agent_init.agents["ops"] = config::AgentSoulConfig{.customized = true, .soul = "我的猫头鹰"};
  save();
  const auto answer = reset_soul_candidate(stored(), "ops");
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_THAT(*answer, ::testing::StartsWith("✅ 候选 "));
  EXPECT_NE(stored().agent_init.agents.at("ops").soul, "我的猫头鹰");
  ASSERT_TRUE(rollback_candidate(id_in(*answer)));
  EXPECT_EQ(stored().agent_init.agents.at("ops").soul, "我的猫头鹰");
  EXPECT_TRUE(stored().agent_init.agents.at("ops").customized);
}

TEST_F(CandidateRollback, AMultiEditRestoresTheOldValuesItHas) {
  config_.memory.keep_recent_turns = 6;
  config_.memory.search_top_k = 7;
  save();
  const Candidate bare = stored_multi_edit({CandidateEdit{"config", std::nullopt, "memory.keep_recent_turns", 4, 6}},
                                           /*with_snapshot_edits=*/false);
  EXPECT_EQ(error_of(rollback_candidate(bare.id)), "多编辑快照缺少 edits");
  EXPECT_EQ(self_evolution::load_candidate(bare.id)->status, CandidateStatus::Promoted);

  const Candidate c = stored_multi_edit({CandidateEdit{"config", std::nullopt, "memory.keep_recent_turns", 4, 6},
                                         CandidateEdit{"config", std::nullopt, "memory.search_top_k", nullptr, 7}});
  ASSERT_TRUE(rollback_candidate(c.id));
  EXPECT_EQ(stored().memory.keep_recent_turns, 4u);
  EXPECT_EQ(stored().memory.search_top_k, 7u) << "a value without an old one stays";
}

TEST_F(CandidateRollback, ADescriptionRollbackWritesTheFileAndNotTheConfiguration) {
  zelt::testing::write_file(artifact_file_path(ArtifactKind::Skill), R"({"customs":[{"id":"review","description":"新"}]})");
  const std::string before = config_text();
  const Candidate c = stored_multi_edit({CandidateEdit{"skill_desc", "review", "description", "旧", "新"}});
  ASSERT_TRUE(rollback_candidate(c.id));
  EXPECT_EQ(current_description_value("skill_desc", "review"), "旧");
  EXPECT_EQ(config_text(), before);
}

}  // namespace
}  // namespace zelt::evolution
