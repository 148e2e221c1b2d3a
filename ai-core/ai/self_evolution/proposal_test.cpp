#include "ai/self_evolution/proposal.hpp"

#include <optional>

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

// The required fields of a proposal, as a text.
constexpr const char* kRequiredProposal =
    R"({"id":"p-1","created_at":"2026-12-19 05:00:00","title":"t","status":"proposed","files":[],)"
    R"("diff_hash":"h","patch_path":"proposals/p-1.patch")";

TEST(Proposal, MissingTextsAreEmptyMissingOptionalsNoneAlsoInTheArrayForm) {
  Proposal bare;
  bare.id = "p-1";
  bare.created_at = "2026-12-19 05:00:00";
  bare.title = "t";
  bare.status = "proposed";
  bare.diff_hash = "h";
  bare.patch_path = "proposals/p-1.patch";
  Proposal with_ci = bare;
  with_ci.ci = tasks::CiEvidence{"ctest", -1, false, "2026-12-19 05:01:00", std::nullopt, std::nullopt};
  Proposal min_exit = bare;
  min_exit.ci = tasks::CiEvidence{"ctest", -2147483648, false, "r", std::nullopt, std::nullopt};
  Proposal unknown_status = bare;
  unknown_status.status = "parked";
  const std::string required = kRequiredProposal;
  const auto with = [&](const std::string& more) { return required + more + "}"; };
  const struct {
    std::string text;
    std::optional<Proposal> expected;
    const char* error;
  } cases[] = {
      {with(""), bare, ""},
      {with(R"(,"ci":null,"note":null)"), bare, ""},
      {with(R"(,"ci":{"command":"ctest","exit_code":-1,"passed":false,"recorded_at":"2026-12-19 05:01:00"})"),
       with_ci, ""},
      {with(R"(,"ci":["ctest",-1,false,"2026-12-19 05:01:00"])"), with_ci, ""},
      {with(R"(,"ci":{"command":"ctest","exit_code":-2147483648,"passed":false,"recorded_at":"r"})"), min_exit, ""},
      {R"({"id":"p-1","created_at":"2026-12-19 05:00:00","title":"t","status":"parked","files":[],"diff_hash":"h","patch_path":"proposals/p-1.patch"})",
       unknown_status, ""},
      {R"(["p-1","2026-12-19 05:00:00","t","","","proposed",[],"h","proposals/p-1.patch"])", bare, ""},
      {R"({"id":"p-1","created_at":"c","title":"t","status":"s","Files":[],"diff_hash":"h","patch_path":"p"})",
       std::nullopt, "missing field `files`"},
      {R"({"id":"p-1","created_at":"c","status":"s","files":[],"diff_hash":"h","patch_path":"p"})", std::nullopt,
       "missing field `title`"},
      {with(R"(,"actor":null)"), std::nullopt, "invalid type: null, expected a string"},
      {with(R"(,"ci":{})"), std::nullopt, "missing field `command`"},
      {with(R"(,"ci":{"command":"c","exit_code":0,"passed":true})"), std::nullopt, "missing field `recorded_at`"},
      {with(R"(,"ci":{"command":"c","exit_code":2147483648,"passed":true,"recorded_at":"r"})"), std::nullopt,
       "invalid value: integer `2147483648`, expected i32"},
      {with(R"(,"ci":{"command":"c","exit_code":0.5,"passed":true,"recorded_at":"r"})"), std::nullopt,
       "invalid type: floating point `0.5`, expected i32"},
      {with(R"(,"ci":["c",0,true])"), std::nullopt, "invalid length 3, expected struct CiEvidence with 6 elements"},
      {R"(["p-1","c","t","","","s",[],"h"])", std::nullopt, "invalid length 8, expected struct Proposal with 15 elements"},
      {R"(["p-1","c","t"])", std::nullopt, "invalid length 5, expected struct Proposal with 15 elements"},
      {R"(["p-1","c","t",""])", std::nullopt, "invalid length 5, expected struct Proposal with 15 elements"},
      {R"(["p-1","c","t","",""])", std::nullopt, "invalid length 5, expected struct Proposal with 15 elements"},
      {R"(["p-1","c"])", std::nullopt, "invalid length 2, expected struct Proposal with 15 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = proposal_from_json(c.text);
    if (c.expected) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(*read, *c.expected);
    } else {
      EXPECT_EQ(tasks::testing::text_error<Proposal>(c.text), c.error);
    }
  }
  // Written back, the two texts appear empty and every optional value as null.
  const std::string text = record::to_text_pretty(bare);
  EXPECT_NE(text.find("  \"hypothesis\": \"\",\n  \"actor\": \"\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  \"ci\": null,\n  \"merged_commit\": null\n}"), std::string::npos) << text;
  tasks::testing::expect_round_trip(bare);
  tasks::testing::expect_round_trip(with_ci);
}

}  // namespace
}  // namespace zelt::self_evolution
