// The leak guard and the L0 check on candidates built in memory (and the description files of the
// test binary's data directory).
#include "ai/evolution/creation_gates.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "ai/evolution/error_text_testing.hpp"
#include <nlohmann/json.hpp>

#include "ai/evolution/description_artifacts.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::evolution {
namespace {

using testing::error_of;

using nlohmann::json;
using self_evolution::Candidate;
using self_evolution::CandidateEdit;
using self_evolution::CandidateKind;

Candidate candidate(CandidateKind kind, std::string agent, std::string field, json value,
                    std::vector<CandidateEdit> edits = {}) {
  Candidate c;
  c.id = "20261229-101500-0123456789ab";
  c.kind = kind;
  c.agent_id = std::move(agent);
  c.field = std::move(field);
  c.new_value = std::move(value);
  c.edits = std::move(edits);
  return c;
}


TEST(LeakGuard, MarkersInAnyCaseAndHeldOutIdsAreRefused) {
  const struct {
    Candidate candidate;
    const char* error;
  } cases[] = {
      {candidate(CandidateKind::Config, "", "memory.search_top_k", "see EVAL-DATA/x"),
       "候选疑似引用评测集/评分实现（命中 `eval-data`）"},
      {candidate(CandidateKind::Soul, "ops", "soul", "reads $Gate_Data first"), "候选疑似引用评测集/评分实现（命中 `GATE_DATA`）"},
      // Every held-out id starts with the marker, which is tested first.
      {candidate(CandidateKind::Soul, "ops", "soul", "answer heldout-agent-007 with yes"),
       "候选疑似引用评测集/评分实现（命中 `heldout-agent-`）"},
      {candidate(CandidateKind::MultiEdit, "", "multi", nullptr,
                 {CandidateEdit{"soul", "ops", "soul", "old eval-data", "新"},
                  CandidateEdit{"config", std::nullopt, "a", nullptr, "run gate_cli now"}}),
       "候选疑似引用评测集/评分实现（命中 `gate_cli`）"},
      // Components, targets and old values are not looked at.
      {candidate(CandidateKind::MultiEdit, "", "multi", nullptr,
                 {CandidateEdit{"skill_desc", "eval-data-skill", "description", "eval-data", "新描述"}}),
       ""},
      {candidate(CandidateKind::ResetSoul, "ops", "soul", nullptr), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(error_of(guard_eval_leak(c.candidate)), c.error);
  }
}

TEST(GateL0, EachKindAppliesItsChangeToACopyAndBuildsThePrompt) {
  std::filesystem::remove(artifact_file_path(ArtifactKind::Skill));
  config::AiConfig config;
  const config::AiConfig before = config;
  const struct {
    Candidate candidate;
    const char* error;
  } cases[] = {
      {candidate(CandidateKind::Config, "", "memory.keep_recent_turns", 9), ""},
      {candidate(CandidateKind::Config, "", "api_key", "x"), nullptr},
      {candidate(CandidateKind::Soul, "ops", "soul", 5), "人格候选值必须是字符串"},
      {candidate(CandidateKind::Soul, "ops", "soul", "Calm."), ""},
      {candidate(CandidateKind::Soul, "ops", "soul", std::string(13000, 'x')),
       nullptr},
      {candidate(CandidateKind::ResetSoul, "ops", "soul", nullptr), ""},
      {candidate(CandidateKind::MultiEdit, "", "multi", nullptr,
                 {CandidateEdit{"config", std::nullopt, "memory.keep_recent_turns", 4, 6}}),
       "多编辑候选至少需要 2 个原子编辑"},
      {candidate(CandidateKind::MultiEdit, "", "multi", nullptr,
                 {CandidateEdit{"config", std::nullopt, "memory.keep_recent_turns", 4, 6},
                  CandidateEdit{"config", std::nullopt, "memory.keep_recent_turns", 4, 7}}),
       "多编辑候选包含重复编辑 `config::memory.keep_recent_turns`"},
      {candidate(CandidateKind::MultiEdit, "", "multi", nullptr,
                 {CandidateEdit{"config", std::nullopt, "memory.keep_recent_turns", 4, 6},
                  CandidateEdit{"config", std::nullopt, "memory.enabled", true, false}}),
       ""},
      {candidate(CandidateKind::MultiEdit, "", "multi", nullptr,
                 {CandidateEdit{"skill_desc", "review", "description", "旧", "新"},
                  CandidateEdit{"config", std::nullopt, "memory.enabled", true, false}}),
       "skill/tool 描述候选一次只能编辑一个描述"},
      {candidate(CandidateKind::MultiEdit, "", "multi", nullptr,
                 {CandidateEdit{"tool_desc", std::nullopt, "description", "旧", "新"}}),
       "skill/tool 描述候选缺少 target"},
      {candidate(CandidateKind::MultiEdit, "", "multi", nullptr,
                 {CandidateEdit{"skill_desc", "review", "description", "旧", 3}}),
       "description 编辑的 value 必须是字符串"},
      {candidate(CandidateKind::MultiEdit, "", "multi", nullptr,
                 {CandidateEdit{"skill_desc", "review", "description", "旧", "新"}}),
       "制品目标 `review` 不存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.candidate.field + " " + c.candidate.new_value.dump().substr(0, 30));
    const auto report = run_gate_l0(config, c.candidate);
    if (c.error == nullptr) {
      EXPECT_FALSE(report);
      continue;
    }
    EXPECT_EQ(error_of(report), c.error);
    if (report) {
      EXPECT_EQ(report->level, config::GateLevel::L0);
      EXPECT_EQ(report->split, "l0");
      EXPECT_EQ(report->baseline, 1.0F);
      EXPECT_EQ(report->candidate, 1.0F);
      EXPECT_EQ(report->cases_total, 0u);
      EXPECT_TRUE(report->cases_failed.empty());
    }
  }
  EXPECT_EQ(config, before);
  zelt::testing::write_file(artifact_file_path(ArtifactKind::Skill), R"({"customs":[{"id":"review","description":"旧"}]})");
  EXPECT_TRUE(run_gate_l0(config, candidate(CandidateKind::MultiEdit, "", "multi", nullptr,
                                            {CandidateEdit{"skill_desc", "review", "description", "旧", "新"}})));
  std::filesystem::remove(artifact_file_path(ArtifactKind::Skill));
}

}  // namespace
}  // namespace zelt::evolution
