// The candidate record and its edits: the self-evolution words, what each key reads as when
// missing (the two kinds of optional value of the array form), the refusals of the edge cases,
// and the candidate file's text.
#include "ai/self_evolution/candidate.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "ai/self_evolution/deviation.hpp"
#include "ai/tasks/record_testing.hpp"
#include "base/testing/enumeration_words.hpp"
#include "base/testing/record_rows.hpp"

namespace zelt::self_evolution {
namespace {

using nlohmann::json;
using tasks::testing::expect_round_trip;
using tasks::testing::text_error;
using zelt::testing::expect_enumeration_words;
using zelt::testing::expect_row;

TEST(SelfEvolutionEnumerations, EachReadsExactlyItsStoredWordsInOrder) {
  expect_enumeration_words<CandidateKind>({"config", "soul", "reset_soul", "multi_edit"});
  expect_enumeration_words<CandidateStatus>({"candidate", "promoted", "rejected", "rolled_back"});
  expect_enumeration_words<DeviationSource>({"eval", "interactive"});
  EXPECT_EQ(candidate_kind_name(CandidateKind::ResetSoul), "ResetSoul");
  EXPECT_EQ(candidate_kind_name(CandidateKind::MultiEdit), "MultiEdit");
  EXPECT_EQ(candidate_status_name(CandidateStatus::Candidate), "Candidate");
  EXPECT_EQ(candidate_status_name(CandidateStatus::RolledBack), "RolledBack");
}

TEST(CandidateEdit, ComponentIsConfigAndTargetNoneWhenMissingTheValuesAreRequired) {
  const struct {
    const char* text;
    std::optional<CandidateEdit> expected;
    const char* error;
  } cases[] = {
      {R"({"field":"memory.keep_recent_turns","old_value":8,"new_value":12})",
       CandidateEdit{"config", std::nullopt, "memory.keep_recent_turns", 8, 12}, ""},
      {R"({"component":"SOUL","target":null,"field":"soul","old_value":null,"new_value":{"a":[1]}})",
       CandidateEdit{"SOUL", std::nullopt, "soul", nullptr, {{"a", {1}}}}, ""},
      {R"(["prompt","ops","description","x","y"])", CandidateEdit{"prompt", "ops", "description", "x", "y"}, ""},
      {R"({"component":null,"field":"f","old_value":1,"new_value":2})", std::nullopt,
       "invalid type: null, expected a string"},
      {R"({"field":"f"})", std::nullopt, "missing field `old_value`"},
      {R"({"field":"f","old_value":null})", std::nullopt, "missing field `new_value`"},
      {R"({"old_value":1,"new_value":2})", std::nullopt, "missing field `field`"},
      {R"([])", std::nullopt, "invalid length 2, expected struct CandidateEdit with 5 elements"},
      {R"(["config",null,"f"])", std::nullopt, "invalid length 3, expected struct CandidateEdit with 5 elements"},
      {R"(["config",null,"f",1])", std::nullopt, "invalid length 4, expected struct CandidateEdit with 5 elements"},
      {R"(7)", std::nullopt, "invalid type: integer `7`, expected struct CandidateEdit"},
  };
  for (const auto& c : cases) {
    expect_row<CandidateEdit>(c.text, c.expected, c.error);
  }
  EXPECT_EQ(record::to_text_compact(CandidateEdit{"soul", std::nullopt, "soul", nullptr, "new"}),
            R"({"component":"soul","target":null,"field":"soul","old_value":null,"new_value":"new"})");
  const auto requested = record::to_json<RequestedEdit, nlohmann::ordered_json>(RequestedEdit{"config", std::nullopt, "a.b", 1});
  EXPECT_EQ(requested.dump(),
            R"({"component":"config","target":null,"field":"a.b","value":1})");
}

// The eleven required keys of a candidate, in declaration order.
constexpr const char* kRequired =
    R"("id":"20261229-101500-0123456789ab","created_at":"2026-12-29 10:15:00","agent_id":"default",)"
    R"("kind":"config","field":"memory.keep_recent_turns","old_value_hash":"o","new_value_hash":"n",)"
    R"("new_value":12,"base_config_hash":"b","snapshot_path":"snapshots/20261229-101500-0123456789ab.json",)"
    R"("status":"candidate")";

Candidate minimal() {
  Candidate c;
  c.id = "20261229-101500-0123456789ab";
  c.created_at = "2026-12-29 10:15:00";
  c.agent_id = "default";
  c.field = "memory.keep_recent_turns";
  c.old_value_hash = "o";
  c.new_value_hash = "n";
  c.new_value = 12;
  c.base_config_hash = "b";
  c.snapshot_path = "snapshots/20261229-101500-0123456789ab.json";
  return c;
}

std::string with_required(const std::string& more) { return "{" + std::string(kRequired) + more + "}"; }

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(Candidate, ReadsItsEdgeCases) {
  Candidate null_value = minimal();
  null_value.new_value = nullptr;
  Candidate rolled_back = minimal();
  rolled_back.status = CandidateStatus::RolledBack;
  Candidate twelve_more = minimal();
  twelve_more.decision = "ok";
  // The array form through `decision`, with the values of minimal().
  const std::string sixteen =
      R"(["20261229-101500-0123456789ab","2026-12-29 10:15:00","default","config","memory.keep_recent_turns",)"
      R"("o","n",12,"b",null,"snapshots/20261229-101500-0123456789ab.json","candidate",null,null,null,"ok"])";
  const struct {
    std::string text;
    std::optional<Candidate> expected;
    const char* error;
  } cases[] = {
      {with_required(""), minimal(), ""},
      {with_required(R"(,"title":"an unknown key","gate":null,"heldout":null,"l2":null)"), minimal(), ""},
      {with_required(R"(,"new_value":null)"), std::nullopt, "duplicate field `new_value`"},
      {replaced(with_required(""), R"("new_value":12)", R"("new_value":null)"), null_value, ""},
      {R"({"id":"i","created_at":"t","agent_id":"a","field":"f","old_value_hash":"o","new_value_hash":"n","new_value":1,"base_config_hash":"b","snapshot_path":"s"})",
       std::nullopt, "missing field `kind`"},
      {R"({"id":"i","created_at":"t","agent_id":"a","kind":"config","field":"f","old_value_hash":"o","new_value_hash":"n","base_config_hash":"b","snapshot_path":"s","status":"candidate"})",
       std::nullopt, "missing field `new_value`"},
      {replaced(with_required(""), R"("kind":"config")", R"("kind":"Soul")"), std::nullopt,
       "unknown variant `Soul`, expected one of `config`, `soul`, `reset_soul`, `multi_edit`"},
      {replaced(with_required(""), R"("status":"candidate")", R"("status":"rolledback")"), std::nullopt,
       "unknown variant `rolledback`, expected one of `candidate`, `promoted`, `rejected`, `rolled_back`"},
      {replaced(with_required(""), R"("status":"candidate")", R"("status":"rolled_back")"), rolled_back, ""},
      {with_required(R"(,"component":null)"), std::nullopt, "invalid type: null, expected a string"},
      {with_required(R"(,"baseline_cost_tokens":-1)"), std::nullopt, "invalid value: integer `-1`, expected u64"},
      {with_required(R"(,"decision":"ok")"), twelve_more, ""},
      {R"(["i","t","a","config","f","o","n",12,"b",null,"s","candidate"])", std::nullopt,
       "invalid length 12, expected struct Candidate with 24 elements"},
      {R"(["i","t","a","config","f","o","n",12,"b",null,"s","candidate",null])", std::nullopt,
       "invalid length 15, expected struct Candidate with 24 elements"},
      {R"(["i","t","a","config","f","o","n",12,"b",null,"s","candidate",null,null,null])", std::nullopt,
       "invalid length 15, expected struct Candidate with 24 elements"},
      {sixteen, twelve_more, ""},
      {R"(["i","t","a","config","f","o","n",12,"b"])", std::nullopt,
       "invalid length 10, expected struct Candidate with 24 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = candidate_from_json(c.text);
    if (c.expected) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(*read, *c.expected);
    } else {
      EXPECT_EQ(text_error<Candidate>(c.text), c.error);
    }
  }
}

TEST(Candidate, AFileWithNothingOptionalHasNoArtifactHashAndNullResults) {
  const Candidate c = minimal();
  const std::string text = candidate_to_json(c);
  EXPECT_EQ(text,
            "{\n"
            "  \"id\": \"20261229-101500-0123456789ab\",\n"
            "  \"created_at\": \"2026-12-29 10:15:00\",\n"
            "  \"agent_id\": \"default\",\n"
            "  \"kind\": \"config\",\n"
            "  \"field\": \"memory.keep_recent_turns\",\n"
            "  \"old_value_hash\": \"o\",\n"
            "  \"new_value_hash\": \"n\",\n"
            "  \"new_value\": 12,\n"
            "  \"base_config_hash\": \"b\",\n"
            "  \"snapshot_path\": \"snapshots/20261229-101500-0123456789ab.json\",\n"
            "  \"status\": \"candidate\",\n"
            "  \"gate\": null,\n"
            "  \"heldout\": null,\n"
            "  \"l2\": null,\n"
            "  \"decision\": null,\n"
            "  \"component\": \"\",\n"
            "  \"hypothesis\": \"\",\n"
            "  \"diff\": \"\",\n"
            "  \"eval_split\": \"\",\n"
            "  \"baseline_cost_tokens\": 0,\n"
            "  \"candidate_cost_tokens\": 0,\n"
            "  \"noise_band\": 0.0,\n"
            "  \"edits\": []\n"
            "}");
  const auto back = candidate_from_json(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, c);
  EXPECT_FALSE(back->base_artifact_hash);
}

TEST(Candidate, EveryOptionalPartSetRoundTripsWithTheArtifactHashBeforeTheSnapshot) {
  Candidate c = minimal();
  c.kind = CandidateKind::MultiEdit;
  c.field = "multi";
  c.new_value = json::array({12, "新的人格"});
  c.base_artifact_hash = std::string(64, 'a');
  c.status = CandidateStatus::RolledBack;
  c.gate = GateReport{config::GateLevel::L1, "validation", 1.0F, 0.875F, 8, {"[x] 候选失败: y"}, 420};
  c.heldout = GateReport{config::GateLevel::L1, "heldout", 1.0F, 1.0F, 20, {}, 900};
  c.l2 = L2Report{0.5F, 0.75F, 2, 3, 900, "2026-12-29 10:00:00", {"c1"}, 400, 500, 0.5F, 0.5F, 0.75F, 0.75F, 0.0002F,
                  true, std::nullopt};
  c.decision = "已回滚";
  c.component = "config+soul";
  c.hypothesis = "更长的记忆减少重复提问";
  c.diff = "memory.keep_recent_turns: 8 → 12";
  c.eval_split = "validation";
  c.baseline_cost_tokens = 400;
  c.candidate_cost_tokens = 500;
  c.noise_band = 0.0002F;
  c.edits = {CandidateEdit{"config", std::nullopt, "memory.keep_recent_turns", 8, 12},
             CandidateEdit{"soul", "default", "soul", "旧", "新的人格"}};
  const std::string text = candidate_to_json(c);
  const auto hash = text.find("\"base_artifact_hash\"");
  ASSERT_NE(hash, std::string::npos);
  EXPECT_LT(text.find("\"base_config_hash\""), hash);
  EXPECT_LT(hash, text.find("\"snapshot_path\""));
  EXPECT_NE(text.find("  \"edits\": [\n    {\n      \"component\": \"config\",\n      \"target\": null,\n"),
            std::string::npos)
      << text;
  const auto back = candidate_from_json(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, c);
  expect_round_trip(c);
}

}  // namespace
}  // namespace zelt::self_evolution
