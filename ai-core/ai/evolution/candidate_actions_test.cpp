// The action entries on candidates and the three checks they rely on: the fingerprint of a group
// of edits, the edit budget and whether a promoted candidate is still in effect; on the test
// binary's temporary data directory with the real store.
#include "ai/evolution/candidate_actions.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/evolution/candidate_rollback.hpp"
#include "ai/evolution/error_text_testing.hpp"
#include "ai/evolution/evolution_fixture_testing.hpp"
#include "ai/evolution/multi_edit_proposal.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "ai/self_evolution/value_hash.hpp"
#include "ai/session/agent_prompt.hpp"
#include "base/record/record.hpp"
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

using CandidateActions = testing::EvolutionFixture;

TEST(CandidateFingerprint, OrderAndOldValuesDoNotCountEverythingElseDoes) {
  const std::vector<CandidateEdit> edits = {CandidateEdit{"soul", "a", "soul", "旧", "冷静"},
                                            CandidateEdit{"config", std::nullopt, "memory.keep_recent_turns", 4, 6}};
  const std::string fingerprint = edits_fingerprint(edits);
  EXPECT_EQ(fingerprint.size(), 64u);
  const struct {
    const char* change;
    std::function<void(std::vector<CandidateEdit>&)> apply;
    bool same;
  } cases[] = {
      {"the other order", [](auto& e) { std::swap(e[0], e[1]); }, true},
      {"another old value", [](auto& e) { e[1].old_value = 5; }, true},
      {"another new value", [](auto& e) { e[1].new_value = 7; }, false},
      {"a new value of another type", [](auto& e) { e[1].new_value = "6"; }, false},
      {"another field", [](auto& e) { e[1].field = "memory.search_top_k"; }, false},
      {"another component", [](auto& e) { e[0].component = "prompt"; }, false},
      {"another target", [](auto& e) { e[0].target = "b"; }, false},
      {"an empty target for none", [](auto& e) { e[1].target = ""; }, false},
  };
  for (const auto& c : cases) {
    std::vector<CandidateEdit> changed = edits;
    c.apply(changed);
    EXPECT_EQ(edits_fingerprint(changed) == fingerprint, c.same) << c.change;
  }
  // No target and an empty one sort alike: either way round the empty-target edit stays second.
  const std::vector<CandidateEdit> pair = {CandidateEdit{"config", std::nullopt, "x", 1, 2},
                                           CandidateEdit{"config", "", "x", 1, 3}};
  EXPECT_NE(edits_fingerprint(pair), edits_fingerprint({pair[1], pair[0]}));
}

TEST_F(CandidateActions, TheBudgetCountsEveryStoredCandidate) {
  Candidate c;
  c.created_at = "2026-12-29 10:00:00";
  c.status = CandidateStatus::Rejected;
  for (int i = 0; i < 9; ++i) {
    c.id = "20261229-100000-00000000000" + std::to_string(i);
    ASSERT_TRUE(self_evolution::save_candidate(c));
  }
  EXPECT_EQ(edit_budget(), 4u) << "9 stored";
  c.id = "20261229-100000-0000000000aa";
  c.kind = CandidateKind::Soul;
  ASSERT_TRUE(self_evolution::save_candidate(c));
  EXPECT_EQ(edit_budget(), 2u) << "10 stored";

  // A store that cannot be listed (its folder is a file) counts as empty.
  fs::remove_all(self_evolution::self_evolution_dir());
  zelt::testing::write_file(self_evolution::self_evolution_dir(), "not a folder");
  EXPECT_FALSE(self_evolution::list_self_evolution_candidates(100));
  EXPECT_EQ(edit_budget(), 4u);
  fs::remove(self_evolution::self_evolution_dir());
}

TEST_F(CandidateActions, WhatIsStillInEffect) {
  config::AiConfig config = stored();
  config.memory.keep_recent_turns = 6;
  config.agent_init.agents["ops"] = config::AgentSoulConfig{.customized = false, .soul = "不再生效的灵魂"};
  const json builtin_ops = record::to_json(session::builtin_role_prompts("ops", config.prompt_language));

  Candidate c;
  c.agent_id = "ops";
  const struct {
    const char* name;
    std::function<void(Candidate&)> make;
    bool in_effect;
  } cases[] = {
      {"a reset", [](Candidate& c) { c.kind = CandidateKind::ResetSoul; c.new_value_hash = "x"; }, true},
      {"a multi-edit without edits", [](Candidate& c) { c.kind = CandidateKind::MultiEdit; c.edits.clear(); }, true},
      {"a multi-edit whose edits hold",
       [](Candidate& c) {
         c.kind = CandidateKind::MultiEdit;
         c.edits = {CandidateEdit{"config", std::nullopt, "memory.keep_recent_turns", 4, 6},
                    CandidateEdit{"config", std::nullopt, "memory.enabled", false, true}};
       },
       true},
      {"a multi-edit with one target changed since",
       [](Candidate& c) {
         c.kind = CandidateKind::MultiEdit;
         c.edits = {CandidateEdit{"config", std::nullopt, "memory.keep_recent_turns", 4, 6},
                    CandidateEdit{"config", std::nullopt, "memory.enabled", true, false}};
       },
       false},
      {"a config value still in place",
       [](Candidate& c) {
         c.kind = CandidateKind::Config;
         c.field = "memory.keep_recent_turns";
         c.new_value_hash = self_evolution::value_hash(6);
       },
       true},
      {"a config path that leads nowhere, against null",
       [](Candidate& c) {
         c.kind = CandidateKind::Config;
         c.field = "memory.no_such_setting";
         c.new_value_hash = self_evolution::value_hash(nullptr);
       },
       true},
      {"a soul no longer customised, against the built-in persona",
       [&](Candidate& c) {
         c.kind = CandidateKind::Soul;
         c.new_value_hash = self_evolution::value_hash(builtin_ops);
       },
       true},
      {"a soul no longer customised, against the stored text",
       [&](Candidate& c) {
         c.kind = CandidateKind::Soul;
         json stored_ops = record::to_json(config.agent_init.agents.at("ops"));
         c.new_value_hash = self_evolution::value_hash(stored_ops);
       },
       false},
  };
  for (const auto& row : cases) {
    Candidate candidate = c;
    row.make(candidate);
    EXPECT_EQ(candidate_unchanged(config, candidate), row.in_effect) << row.name;
  }
}

TEST_F(CandidateActions, TheIdReachesTheOperationUnchanged) {
  const std::string id = "  20261229-100000-0123456789ab ";
  const std::string refusal = "候选 id 无效: " + id;
  EXPECT_EQ(error_of(reject_candidate_action(id)), refusal);
  EXPECT_EQ(error_of(promote_candidate_action(id)), refusal);
  EXPECT_EQ(error_of(rollback_candidate_action(id)), refusal);

  Candidate c;
  c.id = "20261229-100000-0123456789ab";
  c.created_at = "2026-12-29 10:00:00";
  c.snapshot_path = "snapshots/" + c.id + ".json";
  ASSERT_TRUE(self_evolution::save_candidate(c));
  EXPECT_EQ(error_of(rollback_candidate_action(c.id)),
            "候选 20261229-100000-0123456789ab 当前状态为 Candidate，只有已转正的候选可回滚");
  EXPECT_EQ(*reject_candidate_action(c.id), "🗑 候选 20261229-100000-0123456789ab 已拒绝");
  EXPECT_EQ(error_of(promote_candidate_action(c.id)), "候选 20261229-100000-0123456789ab 当前状态为 Rejected，不能转正");
}

}  // namespace
}  // namespace zelt::evolution
