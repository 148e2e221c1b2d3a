#include "ai/self_evolution/proposal.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tasks/record_testing.hpp"

namespace zelt::self_evolution {
namespace {

Proposal sample() {
  Proposal p;
  p.id = "p-1";
  p.created_at = "2026-12-19 05:00:00";
  p.title = "缩短提示";
  p.hypothesis = "";
  p.actor = "ai";
  p.status = "pending";
  p.files = {"src/a.cpp", "docs/b.md"};
  p.diff_hash = std::string(64, 'a');
  p.patch_path = "proposals/p-1.patch";
  return p;
}

TEST(Proposal, IndentedTextHoldsEveryKeyWithNullsForAbsentValues) {
  const Proposal p = sample();
  EXPECT_EQ(record::to_text_pretty(p),
            "{\n"
            "  \"id\": \"p-1\",\n"
            "  \"created_at\": \"2026-12-19 05:00:00\",\n"
            "  \"title\": \"缩短提示\",\n"
            "  \"hypothesis\": \"\",\n"
            "  \"actor\": \"ai\",\n"
            "  \"status\": \"pending\",\n"
            "  \"files\": [\n"
            "    \"src/a.cpp\",\n"
            "    \"docs/b.md\"\n"
            "  ],\n"
            "  \"diff_hash\": \"" + std::string(64, 'a') + "\",\n"
            "  \"patch_path\": \"proposals/p-1.patch\",\n"
            "  \"base_commit\": null,\n"
            "  \"note\": null,\n"
            "  \"worktree\": null,\n"
            "  \"branch\": null,\n"
            "  \"ci\": null,\n"
            "  \"merged_commit\": null\n"
            "}");
  tasks::testing::expect_round_trip(p);
}

TEST(Proposal, CiEvidenceNestsAsAnObject) {
  Proposal p = sample();
  p.ci = tasks::CiEvidence{"ctest", -1, false, "2026-12-19 05:01:00", std::nullopt, "1 test failed"};
  p.base_commit = "abc123";
  const std::string text = record::to_text_pretty(p);
  EXPECT_NE(text.find("  \"ci\": {\n    \"command\": \"ctest\",\n    \"exit_code\": -1,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    \"note\": null,\n    \"log_tail\": \"1 test failed\"\n  },\n"), std::string::npos) << text;
  tasks::testing::expect_round_trip(p);
  EXPECT_EQ(tasks::testing::text_error<Proposal>(R"({"id":"x"})"), "missing field `created_at`");
  EXPECT_EQ(proposal_field_from_str("ci"), 13u);
  EXPECT_EQ(proposal_field_from_str("merged_commit"), 14u);
  EXPECT_EQ(proposal_field_from_str("CI"), 15u);
}

}  // namespace
}  // namespace zelt::self_evolution
