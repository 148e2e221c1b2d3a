// The problem report as the submission writes it: the optional parts left out, an unknown build
// as null, the artifacts always present, sorted keys in the value and declaration order in the
// stored text.
#include "ai/config/problem_report.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/atomic_write.hpp"
#include "base/testing/enumeration_words.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::config {
namespace {

ReportRecord report_record_sparse() {
  ReportRecord r;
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

TEST(ReportRecord, EmptyPartsAreLeftOutAndAnUnknownBuildIsNull) {
  const ReportRecord sparse = report_record_sparse();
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

  ReportRecord full = sparse;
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

TEST(ReportRecord, TheWordsOfItsEnumerations) {
  zelt::testing::expect_enumeration_words<ReportKind>({"bug", "feedback"});
  zelt::testing::expect_enumeration_words<Severity>({"low", "medium", "high", "critical"});
  zelt::testing::expect_enumeration_words<ReportSource>({"user", "ai", "panic"});
}

// A log attachment that cannot be written ends the submission with the write's own text behind
// the fixed prefix: a read-only report folder, and (since a privileged test run writes there
// anyway) a report folder that is a plain file.
TEST(ReportLogAttachmentError, TheFailedWriteFollowsThePrefix) {
  zelt::testing::ScopedTempDir data;
  const auto read_only = data.path() / "read-only";
  std::filesystem::create_directories(read_only);
  ::chmod(read_only.c_str(), 0500);
  zelt::testing::write_file(data.path() / "not-a-folder", "x");
  const std::filesystem::path targets[] = {read_only / "logs-r1.log", data.path() / "not-a-folder" / "logs-r1.log"};
  bool any_failed = false;
  for (const auto& target : targets) {
    SCOPED_TRACE(target.string());
    auto written = base::atomic_write_str(target, "tail");
    if (written) continue;  // the read-only folder under a privileged user
    any_failed = true;
    const std::string os_text = written.error().message;
    const std::string text = report_log_attachment_error(std::move(written.error()));
    EXPECT_EQ(text, "写日志附件失败: " + os_text);
    EXPECT_FALSE(os_text.empty());
  }
  EXPECT_TRUE(any_failed);
  ::chmod(read_only.c_str(), 0700);
}

}  // namespace
}  // namespace zelt::config
