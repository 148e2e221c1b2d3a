// The completion criteria on both roads and in both forms: the optional diagnostics bound and the
// default tooling prefixes of a missing key.
#include "ai/config/completion_criteria.hpp"

#include <gtest/gtest.h>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::read_both;

TEST(CompletionCriteria, EmptyFormsReadTheDefaults) {
  for (const char* text : {"{}", "[]"}) {
    SCOPED_TRACE(text);
    const CompletionCriteria c = read_both<CompletionCriteria>(text);
    EXPECT_EQ(c, CompletionCriteria{});
    EXPECT_EQ(c.level, DodLevel::Medium);
    EXPECT_EQ(c.reviewer, ReviewerMode::High);
    EXPECT_FALSE(c.tests_must_pass);
    EXPECT_FALSE(c.max_diagnostics.has_value());
    EXPECT_TRUE(c.allow_skip_when_unavailable);
    EXPECT_EQ(c.tooling_path_prefixes, (std::vector<std::string>{"tools/", "scripts/", "bin/"}));
    EXPECT_TRUE(c.allowed_path_prefixes.empty() && c.artifact_paths.empty() && c.doc_file_extensions.empty());
    EXPECT_EQ(c.reviewer_profile, "");
    EXPECT_EQ(c.reviewer_max_attempts, 0u);
  }
}

TEST(CompletionCriteria, ReadsPresentValuesAsGiven) {
  const struct {
    const char* text;
    void (*check)(const CompletionCriteria&);
  } cases[] = {
      {R"({"max_diagnostics": null})", [](const CompletionCriteria& c) { EXPECT_FALSE(c.max_diagnostics); }},
      {R"({"max_diagnostics": 0})", [](const CompletionCriteria& c) { EXPECT_EQ(c.max_diagnostics, 0u); }},
      {R"(["low", true, null])", [](const CompletionCriteria& c) {
         EXPECT_EQ(c.level, DodLevel::Low);
         EXPECT_TRUE(c.tests_must_pass);
         EXPECT_FALSE(c.max_diagnostics);
       }},
      {R"({"tooling_path_prefixes": []})",
       [](const CompletionCriteria& c) { EXPECT_TRUE(c.tooling_path_prefixes.empty()); }},
      {R"({"tooling_path_prefixes": ["ci/"]})",
       [](const CompletionCriteria& c) { EXPECT_EQ(c.tooling_path_prefixes, std::vector<std::string>{"ci/"}); }},
      {R"({"level": "off", "reviewer": {"always": null}})", [](const CompletionCriteria& c) {
         EXPECT_EQ(c.level, DodLevel::Off);
         EXPECT_EQ(c.reviewer, ReviewerMode::Always);
       }},
      {R"(["high", false, 3, ["src/"], ["dist/app"], false, [".md"], [], "off", "reviewer", 9])",
       [](const CompletionCriteria& c) {
         EXPECT_EQ(c.max_diagnostics, 3u);
         EXPECT_EQ(c.allowed_path_prefixes, std::vector<std::string>{"src/"});
         EXPECT_EQ(c.artifact_paths, std::vector<std::string>{"dist/app"});
         EXPECT_FALSE(c.allow_skip_when_unavailable);
         EXPECT_EQ(c.doc_file_extensions, std::vector<std::string>{".md"});
         EXPECT_TRUE(c.tooling_path_prefixes.empty());
         EXPECT_EQ(c.reviewer, ReviewerMode::Off);
         EXPECT_EQ(c.reviewer_profile, "reviewer");
         // Stored as written; the session caps it at 5 when it uses it.
         EXPECT_EQ(c.reviewer_max_attempts, 9u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    c.check(read_both<CompletionCriteria>(c.text));
  }
}

TEST(CompletionCriteria, RefusesWrongValues) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"level": "none"})", "unknown variant `none`, expected one of `off`, `low`, `medium`, `high`"},
      {R"({"level": "Medium"})", "unknown variant `Medium`, expected one of `off`, `low`, `medium`, `high`"},
      {R"({"reviewer": "low"})", "unknown variant `low`, expected one of `off`, `high`, `always`"},
      {R"({"tests_must_pass": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"reviewer_profile": null})", "invalid type: null, expected a string"},
      {R"({"artifact_paths": null})", "invalid type: null, expected a sequence"},
      {R"({"max_diagnostics": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"reviewer_max_attempts": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<CompletionCriteria>(c.text), c.error);
  }
}

TEST(CompletionCriteria, WritesEveryKeyAndAnAbsentBoundAsNull) {
  EXPECT_EQ(record::to_text_compact(CompletionCriteria{}),
            R"({"level":"medium","tests_must_pass":false,"max_diagnostics":null,"allowed_path_prefixes":[],)"
            R"("artifact_paths":[],"allow_skip_when_unavailable":true,"doc_file_extensions":[],)"
            R"("tooling_path_prefixes":["tools/","scripts/","bin/"],"reviewer":"high","reviewer_profile":"",)"
            R"("reviewer_max_attempts":0})");
  CompletionCriteria set;
  set.level = DodLevel::High;
  set.max_diagnostics = 0;
  set.tooling_path_prefixes.clear();
  set.reviewer = ReviewerMode::Always;
  set.reviewer_profile = "审阅";
  testing::expect_round_trips(set);
  testing::expect_round_trips(CompletionCriteria{});
}

}  // namespace
}  // namespace zelt::config
