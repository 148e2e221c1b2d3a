// Creation, promotion and the automatic candidates of the self-configuration tools, on the test
// binary's temporary data directory with the real configuration store and a stand-in gate child.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/evolution/evolution_fixture_testing.hpp"
#include "ai/evolution/candidate_creation.hpp"
#include "ai/evolution/candidate_promotion.hpp"
#include "ai/evolution/description_artifacts.hpp"
#include "ai/evolution/l1_gate.hpp"
#include "ai/evolution/self_config_candidates.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "ai/self_evolution/value_hash.hpp"
#include "base/testing/file_text.hpp"
#include "base/text_truncate.hpp"

namespace zelt::evolution {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using self_evolution::Candidate;
using self_evolution::CandidateEdit;
using self_evolution::CandidateKind;
using self_evolution::CandidateStatus;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class CandidateLifecycle : public testing::EvolutionFixture {
 protected:
  // A stand-in gate child answering `outcome` (scores as given, no failed case).
  void gate_child_answering(const std::string& outcome) {
    const fs::path script = fs::temp_directory_path() / ("gate-child-" + std::to_string(::getpid()) + ".sh");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' '" << outcome << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    install_gate_program([script]() -> Result<fs::path> { return script; });
  }
  Result<Candidate> create_config(int value) {
    const auto lock = self_evolution::self_evolution_lock();
    return create_single_candidate(config_, SingleChange{"", CandidateKind::Config, "memory.keep_recent_turns",
                                                         value, 4, self_evolution::value_hash(4),
                                                         self_evolution::value_hash(value)});
  }
  static std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& entry : self_evolution::read_evolution_journal(100)) out.insert(out.begin(), entry["event"]);
    return out;
  }
};

TEST_F(CandidateLifecycle, AtLevelL0CreationRunsTheStaticGatesOnly) {
  const auto created = create_config(6);
  ASSERT_TRUE(created) << created.error().message;
  ASSERT_TRUE(created->gate);
  EXPECT_EQ(created->gate->level, config::GateLevel::L0);
  EXPECT_EQ(created->status, CandidateStatus::Candidate);
  EXPECT_EQ(created->component, "config");
  EXPECT_EQ(created->eval_split, "validation");
  EXPECT_EQ(created->base_config_hash, self_evolution::config_hash(stored()));
  EXPECT_EQ(*self_evolution::load_candidate(created->id), *created);
  EXPECT_TRUE(fs::exists(self_evolution::self_evolution_dir() / created->snapshot_path));
  EXPECT_EQ(events(), (std::vector<std::string>{"candidate_created", "gate_passed"}));
  EXPECT_EQ(stored().memory.keep_recent_turns, 4u);
}

TEST_F(CandidateLifecycle, TheL1ReportDecidesAndARefusalLeavesTheCandidateRejected) {
  config_.self_evolution.gate.level = config::GateLevel::L1;
  gate_child_answering(R"({"split":"validation","baseline":0.75,"candidate":0.75,"cases_total":4,"cases_failed":[],"duration_ms":1})");
  const auto passed = create_config(6);
  ASSERT_TRUE(passed) << passed.error().message;
  EXPECT_EQ(passed->gate->level, config::GateLevel::L1);
  EXPECT_EQ(passed->gate->cases_total, 4u);

  const std::string before = config_text();
  gate_child_answering(R"({"split":"validation","baseline":0.75,"candidate":0.74999,"cases_total":4,"cases_failed":[],"duration_ms":1})");
  const auto failed = create_config(7);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message, StartsWith("候选 "));
  EXPECT_THAT(failed.error().message, HasSubstr(" 未通过 L1：L1 未通过（0/4 用例；）；原配置未变"));
  const auto all = *self_evolution::list_self_evolution_candidates(10);
  const auto rejected = std::find_if(all.begin(), all.end(), [](const Candidate& c) { return c.status == CandidateStatus::Rejected; });
  ASSERT_NE(rejected, all.end());
  EXPECT_EQ(rejected->decision, "L1 未通过（0/4 用例；）");
  EXPECT_EQ(events().back(), "gate_failed");
  EXPECT_EQ(config_text(), before);

  install_gate_program({});
  const auto cannot = create_config(8);
  ASSERT_FALSE(cannot);
  EXPECT_THAT(cannot.error().message, HasSubstr("未通过 L1：L1 门无法运行: 取当前可执行文件失败: "));
}

TEST_F(CandidateLifecycle, LeakAndL0RefusalsRejectTheCandidate) {
  const std::string before = config_text();
  const auto lock = self_evolution::self_evolution_lock();
  const auto leak = create_single_candidate(
      config_, SingleChange{"ops", CandidateKind::Soul, "soul", "read eval-data first", nullptr, "o", "n"});
  ASSERT_FALSE(leak);
  EXPECT_THAT(leak.error().message, HasSubstr(" 被泄漏守卫拒绝：候选疑似引用评测集/评分实现（命中 `eval-data`）；原配置未变"));
  const auto l0 = create_single_candidate(config_, SingleChange{"ops", CandidateKind::Soul, "soul", 5, nullptr, "o", "n"});
  ASSERT_FALSE(l0);
  EXPECT_THAT(l0.error().message, HasSubstr(" 未通过 L0：人格候选值必须是字符串；原配置未变"));
  const auto listed = self_evolution::list_self_evolution_candidates(10);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  for (const auto& c : *listed) {
    EXPECT_EQ(c.status, CandidateStatus::Rejected);
    EXPECT_TRUE(c.decision);
  }
  EXPECT_EQ(events(), (std::vector<std::string>{"candidate_created", "gate_failed", "candidate_created", "gate_failed"}));
  EXPECT_EQ(config_text(), before);
}

TEST(TruncateWithNote, TheDiffCutterKeepsWholeCharacters) {
  const std::string text = std::string(3998, 'a') + "中文";  // bytes 3998..4000 hold 中
  EXPECT_EQ(base::truncate_with_note(text, 4000), std::string(3998, 'a') + "…\n（仅显示前 3998 字节，共 4000 字符）");
  const std::string exact(4000, 'a');
  EXPECT_EQ(base::truncate_with_note(exact, 4000), exact);
}

TEST_F(CandidateLifecycle, PromotionChecksStatusBaseAndL2BeforeItApplies) {
  auto created = *create_config(6);
  for (const auto status : {CandidateStatus::Promoted, CandidateStatus::Rejected, CandidateStatus::RolledBack}) {
    Candidate other = created;
    other.status = status;
    EXPECT_EQ(promote_candidate(other, "user").error().message,
              fmt::format("候选 {} 当前状态为 {}，不能转正", created.id, self_evolution::candidate_status_name(status)));
  }
  // A persona candidate needs a passing L2 report only when the settings say so.
  Candidate soul = created;
  soul.kind = CandidateKind::Soul;
  soul.agent_id = "ops";
  soul.field = "soul";
  soul.new_value = 5;
  EXPECT_EQ(promote_candidate(soul, "user").error().message, "人格候选值必须是字符串");
  EXPECT_EQ(self_evolution::load_candidate(created.id)->status, CandidateStatus::Candidate);
  config_.self_evolution.gate.require_l2_for_soul = true;
  save();
  soul.base_config_hash = self_evolution::config_hash(stored());
  EXPECT_EQ(promote_candidate(soul, "user").error().message,
            fmt::format("人格候选 {} 需要先运行 L2（self_evolution action=l2, id={}）", created.id, created.id));
  soul.l2 = self_evolution::L2Report{0.9F, 0.5F, 1, 3, 10, "t", {"c"}};
  soul.l2->passed = false;
  soul.l2->reason = "分数低于基线";
  EXPECT_EQ(promote_candidate(soul, "user").error().message, fmt::format("候选 {} 的 L2 未通过：分数低于基线", created.id));

  // Any change of the configuration since creation rejects a configuration candidate.
  config_.memory.search_top_k += 1;
  save();
  EXPECT_EQ(promote_candidate(created, "user").error().message, std::string(kConfigConflict));
  EXPECT_EQ(self_evolution::load_candidate(created.id)->status, CandidateStatus::Rejected);
  const auto last = self_evolution::read_evolution_journal(1).front();
  EXPECT_EQ(last["event"], "gate_failed");
  EXPECT_EQ(last["level"], "conflict");
}

TEST_F(CandidateLifecycle, APromotionAtLevelL0AppliesSavesAndJournals) {
  const auto created = *create_config(6);
  const auto promoted = promote_candidate_by_id(created.id);
  ASSERT_TRUE(promoted) << promoted.error().message;
  EXPECT_EQ(*promoted, fmt::format("✅ 候选 {} 已转正", created.id));
  EXPECT_EQ(stored().memory.keep_recent_turns, 6u);
  const auto back = *self_evolution::load_candidate(created.id);
  EXPECT_EQ(back.status, CandidateStatus::Promoted);
  EXPECT_FALSE(back.heldout);
  const auto last = self_evolution::read_evolution_journal(1).front();
  EXPECT_EQ(last["event"], "promoted");
  EXPECT_EQ(last["actor"], "user");
  EXPECT_EQ(last["heldout"], nullptr);
  EXPECT_EQ(last["gate"]["level"], "l0");
}

TEST_F(CandidateLifecycle, ADescriptionCandidateWritesItsFileAndNotTheConfiguration) {
  zelt::testing::write_file(artifact_file_path(ArtifactKind::Skill),
                            R"({"customs":[{"name":"R","id":"review","description":"旧"},{"id":"other","description":"x"}]})");
  Candidate c = *create_config(6);
  c.kind = CandidateKind::MultiEdit;
  c.field = "multi";
  c.edits = {CandidateEdit{"skill_desc", "review", "description", "旧", "新描述"}};
  c.base_artifact_hash = *artifact_content_hash("skill_desc");
  const std::string config_before = config_text();

  Candidate stale = c;
  stale.base_artifact_hash = "0";
  EXPECT_EQ(promote_candidate(stale, "user").error().message,
            "skill/tool 文件在候选创建后被其他修改；拒绝转正（请重新生成候选）");
  EXPECT_EQ(self_evolution::load_candidate(c.id)->status, CandidateStatus::Candidate);

  ASSERT_TRUE(promote_candidate(c, "user"));
  EXPECT_EQ(zelt::testing::read_file(artifact_file_path(ArtifactKind::Skill)),
            "{\n  \"customs\": [\n    {\n      \"description\": \"新描述\",\n      \"id\": \"review\",\n"
            "      \"name\": \"R\"\n    },\n    {\n      \"description\": \"x\",\n      \"id\": \"other\"\n    }\n  ]\n}");
  EXPECT_EQ(config_text(), config_before);
}

TEST_F(CandidateLifecycle, TheAutomaticCandidatesPromoteWhereTheSettingsAllow) {
  const auto promoted = config_path_candidate(stored(), "memory.keep_recent_turns", 6);
  ASSERT_TRUE(promoted) << promoted.error().message;
  EXPECT_THAT(*promoted, StartsWith("✅ 候选 "));
  EXPECT_EQ(stored().memory.keep_recent_turns, 6u);

  config_.memory.keep_recent_turns = 6;
  config_.self_evolution.auto_promote_config = false;
  save();
  const auto waiting = config_path_candidate(stored(), "memory.keep_recent_turns", 9);
  ASSERT_TRUE(waiting) << waiting.error().message;
  EXPECT_THAT(*waiting, StartsWith("📝 候选 "));
  EXPECT_THAT(*waiting, HasSubstr(" 已通过 L0，待确认转正（路径 memory.keep_recent_turns）；用 self_evolution(action=promote, id=…)"));
  EXPECT_EQ(stored().memory.keep_recent_turns, 6u);

  const auto soul = soul_field_candidate(stored(), "ops", "soul", "冷静");
  ASSERT_TRUE(soul) << soul.error().message;
  EXPECT_THAT(*soul, HasSubstr(" 已通过 L0，待确认转正（Agent 'ops' 的 soul）；"));
  config_.self_evolution.auto_promote_soul = true;
  config_.self_evolution.gate.require_l2_for_soul = true;
  save();
  const auto needs_l2 = soul_field_candidate(stored(), "ops", "soul", "冷静");
  ASSERT_TRUE(needs_l2) << needs_l2.error().message;
  EXPECT_THAT(*needs_l2, HasSubstr(" 已通过 L0；按配置需先运行 L2（action=l2），待确认转正（Agent 'ops' 的 soul）"));

  const auto reset = reset_soul_candidate(stored(), "ops");
  ASSERT_TRUE(reset) << reset.error().message;
  EXPECT_THAT(*reset, HasSubstr("，待确认转正（重置 Agent 'ops' 人格）；"));
  const auto all = *self_evolution::list_self_evolution_candidates(10);
  const auto newest = *std::find_if(all.begin(), all.end(), [](const Candidate& c) { return c.kind == CandidateKind::ResetSoul; });
  EXPECT_EQ(newest.status, CandidateStatus::Candidate);
  EXPECT_EQ(newest.new_value, nullptr);
  EXPECT_EQ(newest.new_value_hash, self_evolution::value_hash(nullptr));
}

}  // namespace
}  // namespace zelt::evolution
