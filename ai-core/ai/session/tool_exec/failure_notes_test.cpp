#include "ai/session/tool_exec/failure_notes.hpp"

#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zelt::session {
namespace {

using provider::ApiError;

TEST(ClassifyToolError, ByKindThenByTheWordsOfTheText) {
  const struct {
    ApiError error;
    std::uint8_t expected;
  } cases[] = {
      {ApiError::permission("x"), kFailurePermission},
      {ApiError::auth("x"), kFailurePermission},
      {ApiError::network("permission words do not matter"), kFailureNetwork},
      {ApiError::rate_limited("x", 3), kFailureNetwork},
      {ApiError::cancelled(), kFailureOther},
      {ApiError::other("Access denied"), kFailurePermission},
      {ApiError::other("request timed out"), kFailureTimeout},
      {ApiError::other("Connection refused"), kFailureNetwork},
      {ApiError::other("invalid JSON: missing field `path`"), kFailureInvalid},
      {ApiError::tool("read_file", "缺少参数"), kFailureInvalid},
      {ApiError::other("boom"), kFailureOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(provider::fmt_api_error(c.error));
    EXPECT_EQ(classify_tool_error(c.error), c.expected);
  }
}

// Counts failures the way the failure record does: class 0 not counted, the streak grows while
// the class stays.
class CountingServices : public SessionServices {
 public:
  ToolFailureCounts counts;
  std::optional<std::uint8_t> last_class;
  void record_tool_failure(Session&, std::uint8_t failure_class, std::string_view) override {
    if (failure_class == kFailurePermission) return;
    ++counts.failures;
    counts.streak = last_class == failure_class ? counts.streak + 1 : 1;
    last_class = failure_class;
  }
  ToolFailureCounts tool_failure_counts(const Session&) override { return counts; }
  void reset_failure_count(Session&) override { counts.failures = 0; }
  bool verification_active = false;
  bool verification_reflection_active(const Session&) override { return verification_active; }
};

struct NotesFixture : ::testing::Test {
  NotesFixture() {
    session.services = services;
    session.reflexion_limits.max_retries = 3;
    session.reflexion_limits.max_consecutive_failures = 5;
  }
  std::optional<std::string> fail(std::string_view tool, const ApiError& error) {
    const auto message = fmt::format("工具 `{}` 执行失败：{}", tool, provider::fmt_api_error(error));
    const auto cls = classify_tool_error(error);
    services->record_tool_failure(session, cls, message);
    return choose_failure_note(session, tool, error, cls, message);
  }
  std::shared_ptr<CountingServices> services = std::make_shared<CountingServices>();
  Session session;
};

constexpr std::string_view kOptions =
    "\n\n可选下一步（直接回复即可）：\n1. 重试（换参数或稍后再试 `grep`）\n2. 换方案（用其他工具/路径达成同一目标）\n3. "
    "取消本步，先汇报已完成部分\n4. 需要我说明失败原因后再决定\n5. 暂停，等你补充材料或权限后再继续";

TEST_F(NotesFixture, RetryHintsUntilTheLimitThenNothingThenTheStopNote) {
  const auto error = ApiError::other("boom");
  EXPECT_EQ(fail("grep", error),
            "⚠️ 上一步工具调用 `grep` 失败（第 1/3 次重试）。\n错误信息：boom\n请分析失败原因，调整参数或换用其他工具后重试。\n如果连续失败 5 次将停止此步骤。" +
                std::string(kOptions));
  EXPECT_TRUE(fail("grep", error).has_value());
  const auto third = fail("grep", error);  // the last retry still gets its hint
  ASSERT_TRUE(third);
  EXPECT_NE(third->find("（第 3/3 次重试）"), std::string::npos) << *third;
  EXPECT_EQ(fail("grep", error), std::nullopt);  // the fourth: retries used up
  EXPECT_EQ(fail("grep", error), "🚫 连续失败 5 次，已达到上限。请根据已获取的信息回答用户，或向用户说明遇到的问题。");
  EXPECT_EQ(services->counts.failures, 0u);
}

TEST_F(NotesFixture, PermissionHintEvenAfterManyFailures) {
  services->counts = {10, 10};
  EXPECT_EQ(fail("grep", ApiError::permission("no")),
            "（系统提示：工具 `grep` 因权限不足被拒绝：权限不足: no。请向用户说明需要在「AI 设置 → 权限」中开启相应权限，不要重复调用同一工具。）" +
                std::string(kOptions));
}

TEST_F(NotesFixture, BodyFileNoteAndVerificationNote) {
  const auto body_file = fail("send_email", ApiError::other("body_file not found"));
  ASSERT_TRUE(body_file);
  EXPECT_NE(body_file->find("write_file(path=\".zelt-agent/digest.md\""), std::string::npos);
  services->verification_active = true;
  const auto verify = fail("run_project_tests", ApiError::tool("run_project_tests", "2 failed"));
  ASSERT_TRUE(verify);
  EXPECT_EQ(verify->rfind("（系统提示：`run_project_tests` 未通过。", 0), 0u);
}

}  // namespace
}  // namespace zelt::session
