// The problem report as the submission writes it: the optional parts left out, an unknown build
// as null, the artifacts always present, sorted keys in the value and declaration order in the
// stored text.
#include "ai/config/problem_report.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/enumeration_words.hpp"

namespace zelt::config {
namespace {

ProblemReport problem_report_sparse() {
  ProblemReport r;
  r.id = "r1";
  r.created_at = "2026-01-02T03:04:05Z";
  r.kind = ReportKind::Feedback;
  r.severity = Severity::Critical;
  r.source = ReportSource::Panic;
  r.app = "zelt-agent";
  r.version = "1.2.3";
  r.os = "linux";
  r.locale = "zh-CN";
  r.summary = "s";
  r.details = "d";
  r.log_tail = "";
  r.config_redacted = "{}";
  return r;
}

TEST(ProblemReport, EmptyPartsAreLeftOutAndAnUnknownBuildIsNull) {
  const ProblemReport sparse = problem_report_sparse();
  EXPECT_EQ(record::to_text_pretty(sparse),
            "{\n  \"id\": \"r1\",\n  \"created_at\": \"2026-01-02T03:04:05Z\",\n  \"kind\": \"feedback\",\n"
            "  \"severity\": \"critical\",\n  \"source\": \"panic\",\n  \"app\": \"zelt-agent\",\n"
            "  \"version\": \"1.2.3\",\n  \"build\": null,\n  \"os\": \"linux\",\n  \"locale\": \"zh-CN\",\n"
            "  \"summary\": \"s\",\n  \"details\": \"d\",\n  \"log_tail\": \"\",\n  \"config_redacted\": \"{}\",\n"
            "  \"artifacts\": []\n}");
  const nlohmann::json value = record::to_json(sparse);
  EXPECT_EQ(value.size(), 15u);
  EXPECT_EQ(value.begin().key(), "app");  // the value's keys are sorted
  EXPECT_TRUE(value.at("build").is_null());

  ProblemReport full = sparse;
  full.build = "abc";
  full.component = "tools";
  full.steps = "1";
  full.expected = "2";
  full.actual = "3";
  full.agent = "assistant";
  full.model = "m";
  full.backend = "";  // present, though empty
  full.artifacts = {"a.log"};
  const nlohmann::json all = record::to_json(full);
  EXPECT_EQ(all.size(), 22u);
  EXPECT_EQ(all.at("backend"), "");
  EXPECT_EQ(all.at("artifacts"), nlohmann::json::array({"a.log"}));
  EXPECT_EQ(nlohmann::json::parse(record::to_text_pretty(full)), all);
}

TEST(ProblemReport, TheWordsOfItsEnumerations) {
  zelt::testing::expect_enumeration_words<ReportKind>({"bug", "feedback"});
  zelt::testing::expect_enumeration_words<Severity>({"low", "medium", "high", "critical"});
  zelt::testing::expect_enumeration_words<ReportSource>({"user", "ai", "panic"});
}

}  // namespace
}  // namespace zelt::config
