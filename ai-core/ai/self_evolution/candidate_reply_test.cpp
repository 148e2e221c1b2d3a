// The self-evolution records as the server's replies write them (GET /api/self_evolution): JSON
// objects with their members sorted, f32 members widened to 64 bits, unset results null, the
// artifact hash left out when unset, and the values of edits copied as stored.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/self_evolution/candidate.hpp"
#include "ai/self_evolution/gate_report.hpp"
#include "base/record/record.hpp"

namespace zelt::self_evolution {
namespace {

using nlohmann::json;

TEST(CandidateReply, AnUngatedCandidateHasNullResultsAndNoArtifactHash) {
  Candidate c;
  c.id = "20261229-101500-0123456789ab";
  c.kind = CandidateKind::ResetSoul;
  c.status = CandidateStatus::RolledBack;
  c.new_value = json::parse(R"({"z":1,"a":[2,{"y":0,"b":1}]})");
  c.noise_band = 0.1F;
  c.edits = {CandidateEdit{"soul", std::nullopt, "soul", json::parse(R"({"z":"old","a":"first"})"), "新"}};
  const std::string text = record::to_json(c).dump();
  EXPECT_EQ(text,
            R"({"agent_id":"","base_config_hash":"","baseline_cost_tokens":0,"candidate_cost_tokens":0,)"
            R"("component":"","created_at":"","decision":null,"diff":"",)"
            R"("edits":[{"component":"soul","field":"soul","new_value":"新","old_value":{"a":"first","z":"old"},"target":null}],)"
            R"("eval_split":"","field":"","gate":null,"heldout":null,"hypothesis":"","id":"20261229-101500-0123456789ab",)"
            R"("kind":"reset_soul","l2":null,"new_value":{"a":[2,{"b":1,"y":0}],"z":1},"new_value_hash":"",)"
            R"("noise_band":0.10000000149011612,"old_value_hash":"","snapshot_path":"","status":"rolled_back"})");
}

TEST(CandidateReply, GateAndLevelTwoReportsWriteEveryMemberWidened) {
  const GateReport gate{config::GateLevel::L1, "validation", 1.0F, 0.1F, 8, {"a"}, 420};
  EXPECT_EQ(record::to_json(gate).dump(),
            R"({"baseline":1.0,"candidate":0.10000000149011612,"cases_failed":["a"],"cases_total":8,)"
            R"("duration_ms":420,"level":"l1","split":"validation"})");
  const L2Report l2{0.5F, 0.75F, 2, 3, 900, "t", {}, 4, 5, 0.25F, 0.5F, 0.5F, 0.75F, 0.1F, std::nullopt, std::nullopt};
  EXPECT_EQ(record::to_json(l2).dump(),
            R"({"baseline":0.5,"baseline_max":0.5,"baseline_min":0.25,"baseline_tokens":4,"candidate":0.75,)"
            R"("candidate_max":0.75,"candidate_min":0.5,"candidate_tokens":5,"cases":3,"cases_failed":[],)"
            R"("cost_tokens":900,"noise_band":0.10000000149011612,"passed":null,"reason":null,"samples":2,"ts":"t"})");
  Candidate c;
  c.base_artifact_hash = "h";
  c.gate = gate;
  const json written = record::to_json(c);
  EXPECT_EQ(written.at("base_artifact_hash"), "h");
  EXPECT_EQ(written.at("gate"), record::to_json(gate));
  EXPECT_TRUE(written.at("heldout").is_null());
}

}  // namespace
}  // namespace zelt::self_evolution
