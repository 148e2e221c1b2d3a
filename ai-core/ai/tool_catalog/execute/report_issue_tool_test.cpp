#include "ai/tool_catalog/execute/report_issue_tool.hpp"

#include <gtest/gtest.h>

#include "base/testing/enumeration_words.hpp"

namespace zelt::tools {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string either(const std::expected<std::string, std::string>& result) {
  return result ? "ok " + *result : "error " + result.error();
}

// A stepped clock, a stub report machinery that records the drafts, and a fresh gate per test.
class ReportIssue : public ::testing::Test {
 protected:
  ReportIssue() {
    reset_report_issue_gate();
    install_report_issue_clock([this] { return now_; });
    install_report_submitter(
        [this](const config::ReportRequest& draft) -> std::expected<config::ReportOutcome, std::string> {
      drafts_.push_back(draft);
      if (fail_) return std::unexpected(std::string("SMTP 不可用"));
      return config::ReportOutcome{.report_id = "r" + std::to_string(drafts_.size()),
                                   .message = "已发送到 ops",
                                   .channel = config::ReportChannel::Email};
    });
    config_.report.enabled = true;
    config_.model = "gpt-x";
  }
  ~ReportIssue() override {
    install_report_issue_clock({});
    install_report_submitter({});
    reset_report_issue_gate();
  }

  std::string report(const json& arguments, std::optional<std::string> agent = std::nullopt) {
    ToolContext context;
    context.config = std::make_shared<const config::AiConfig>(config_);
    context.agent_id = std::move(agent);
    return either(report_issue_tool(arguments, context));
  }

  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
  config::AiConfig config_;
  std::vector<config::ReportRequest> drafts_;
  bool fail_ = false;
};

TEST_F(ReportIssue, TheSwitchesRefuseBeforeAnyArgumentIsRead) {
  config_.report.enabled = false;
  EXPECT_EQ(report({{"kind", "issue"}}), "error 报告功能已禁用（config.report.enabled=false）");
  config_.report.enabled = true;
  config_.report.ai_can_report = false;
  EXPECT_EQ(report({{"kind", "issue"}}), "error AI 报告已关闭（config.report.ai_can_report=false）");
  EXPECT_TRUE(drafts_.empty());
}

TEST_F(ReportIssue, ArgumentsAreCheckedInOrder) {
  const struct {
    json arguments;
    const char* expected;
  } cases[] = {
      {{{"kind", " Issue "}, {"summary", "x"}}, "error kind 必须是 bug 或 feedback（收到 issue）"},
      {{{"kind", "bug"}, {"severity", "URGENT"}}, "error severity 必须是 low/medium/high/critical（收到 urgent）"},
      {{{"kind", " FeedBack "}, {"severity", " High"}, {"summary", " \u3000 "}},
       "error summary 不能为空：请用一句话说明要报告的问题"},
      {{{"summary", 5}}, "error summary 不能为空：请用一句话说明要报告的问题"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(report(c.arguments), c.expected);
  }
  EXPECT_TRUE(drafts_.empty());
}

TEST_F(ReportIssue, ASubmissionCarriesTheDraftAndAnswersChannelAndDetail) {
  EXPECT_EQ(report({{"summary", " 崩溃了 "}, {"details", " 点保存时 "}, {"include_logs", false}, {"steps", 3}}),
            "ok ✅ 报告已提交：id=r1 · channel=Email · 已发送到 ops");
  ASSERT_EQ(drafts_.size(), 1u);
  config::ReportRequest expected;
  expected.kind = config::ReportKind::Bug;
  expected.severity = config::Severity::Medium;
  expected.source = config::ReportSource::Ai;
  expected.app = "Pelora Zelt";
  expected.component = "ai";
  expected.summary = "崩溃了";
  expected.details = "点保存时";
  expected.agent = "assistant";
  expected.model = "gpt-x";
  expected.include_logs = false;
  EXPECT_EQ(drafts_[0], expected);
}

TEST_F(ReportIssue, DuplicatesAndTheRateLimit) {
  const json first = {{"summary", "A"}, {"kind", "feedback"}};
  ASSERT_EQ(report(first), "ok ✅ 报告已提交：id=r1 · channel=Email · 已发送到 ops");

  now_ += 10500ms;
  EXPECT_EQ(report({{"summary", "B"}}), "error 报告提交过于频繁；请 289 秒后再试。");
  // The same report is a success naming the first id, even past the limit; nothing is sent.
  EXPECT_EQ(report(first), "ok 相同报告已在 24 小时内提交过（id=r1），未重复发送。");
  now_ += 300s;
  EXPECT_EQ(report(first), "ok 相同报告已在 24 小时内提交过（id=r1），未重复发送。");
  // Another agent's report of the same summary is not a duplicate.
  EXPECT_EQ(report(first, "coder"), "ok ✅ 报告已提交：id=r2 · channel=Email · 已发送到 ops");
  now_ += 300s;
  EXPECT_EQ(report({{"summary", "B"}}), "ok ✅ 报告已提交：id=r3 · channel=Email · 已发送到 ops");

  // A day later the first report may go again.
  now_ += 86400s;
  EXPECT_EQ(report(first), "ok ✅ 报告已提交：id=r4 · channel=Email · 已发送到 ops");
  EXPECT_EQ(drafts_.size(), 4u);
}

TEST_F(ReportIssue, ARememberedReportIsForgottenAtTheFullDay) {
  const json first = {{"summary", "A"}};
  ASSERT_EQ(report(first), "ok ✅ 报告已提交：id=r1 · channel=Email · 已发送到 ops");
  now_ += 86399s + 999ms;
  EXPECT_EQ(report(first), "ok 相同报告已在 24 小时内提交过（id=r1），未重复发送。");
  now_ += 1ms;
  EXPECT_EQ(report(first), "ok ✅ 报告已提交：id=r2 · channel=Email · 已发送到 ops");
}

TEST_F(ReportIssue, AFailedSubmissionCountsForTheLimitAndIsNotRemembered) {
  fail_ = true;
  EXPECT_EQ(report({{"summary", "A"}}), "error SMTP 不可用");
  fail_ = false;
  now_ += 1s;
  EXPECT_EQ(report({{"summary", "A"}}), "error 报告提交过于频繁；请 299 秒后再试。");
  now_ += 299s;
  EXPECT_EQ(report({{"summary", "A"}}), "ok ✅ 报告已提交：id=r2 · channel=Email · 已发送到 ops");
}

TEST_F(ReportIssue, WithoutTheReportMachineryNothingIsClaimedSubmitted) {
  install_report_submitter({});
  const std::string answer = report({{"summary", "A"}});
  EXPECT_TRUE(answer.starts_with("error ")) << answer;
  EXPECT_EQ(answer.find("已提交："), std::string::npos);
}

// The words the report records carry; the tool itself also takes them in any case (above).
TEST(ReportWords, EachReadsExactlyItsStoredWordsInOrder) {
  zelt::testing::expect_enumeration_words<config::ReportKind>({"bug", "feedback"});
  zelt::testing::expect_enumeration_words<config::ReportSource>({"user", "ai", "panic"});
  zelt::testing::expect_enumeration_words<config::Severity>({"low", "medium", "high", "critical"});
}

}  // namespace
}  // namespace zelt::tools
