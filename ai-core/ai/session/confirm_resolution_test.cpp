#include "ai/session/confirm_resolution.hpp"

#include <gtest/gtest.h>

#include "ai/session/confirm_prompt.hpp"
#include "ai/session/confirm_reply.hpp"
#include "ai/session/session.hpp"
#include "ai/session/tool_confirmation.hpp"

namespace zelt::session {
namespace {

// Applies the digits as the reply resolver would: 1 approves the first call (it leaves the
// list), 2 rejects it, 4 rejects all.
class DigitReplies : public ConfirmReplyServices {
 public:
  bool apply_confirm_choice(Session& session, std::string_view choice) override {
    if (session.pending_tool_calls.empty()) return false;
    if (choice == "1") {
      remove_pending_tool_call(session, session.pending_tool_calls.front().call_id);
      return true;
    }
    if (choice == "2") {
      handle_tool_confirmation(session, 0);
      return true;
    }
    if (choice == "4") {
      while (!session.pending_tool_calls.empty()) handle_tool_confirmation(session, 0);
      return true;
    }
    return false;
  }
};

struct ResolutionFixture : ::testing::Test {
  ResolutionFixture() {
    install_confirm_reply_services(std::make_shared<DigitReplies>());
    session.config.prompt_language = config::PromptLanguage::Zh;
    session.config.task.pause_after_tool_reject = false;
  }
  ~ResolutionFixture() override { install_confirm_reply_services(std::make_shared<ConfirmReplyServices>()); }
  void park(std::string id, std::string tool) { session.pending_tool_calls.emplace_back(id, tool, "s"); }
  Session session;
};

TEST_F(ResolutionFixture, NothingParkedAndUnrecognisedReplies) {
  EXPECT_EQ(resolve_confirm_reply_text(session, "1"), "当前无待确认的操作。");
  park("c1", "run_shell_command");
  const auto zh = resolve_confirm_reply_text(session, "maybe later");
  EXPECT_EQ(zh, "无法识别：maybe later\n\n" + std::string(confirm_legend(false)));
  EXPECT_EQ(confirm_legend(false).size(), 233u);
  session.config.prompt_language = config::PromptLanguage::En;
  EXPECT_EQ(resolve_confirm_reply_text(session, "maybe later"), "Unrecognized: maybe later\n\n" + std::string(confirm_legend(true)));
  EXPECT_EQ(confirm_legend(true).size(), 214u);
  Session empty;
  empty.config.prompt_language = config::PromptLanguage::En;
  EXPECT_EQ(resolve_confirm_reply_text(empty, "1"), "Nothing is awaiting confirmation.");
}

TEST_F(ResolutionFixture, ApprovedDeclinedAndStillParked) {
  park("c1", "run_shell_command");
  EXPECT_EQ(resolve_confirm_reply_text(session, "2"), "🚫 已拒绝「run_shell_command」。");

  session.config.prompt_language = config::PromptLanguage::En;
  park("c2", "fetch_url");
  park("c3", "write_file");
  park("c4", "send_email");
  std::vector<PendingToolCall> left(session.pending_tool_calls.begin() + 1, session.pending_tool_calls.end());
  EXPECT_EQ(resolve_confirm_reply_text(session, "1"),
            "✅ Approved 「fetch_url」, continuing…\n" + build_tool_confirm_prompt(left, true) +
                "\n\n2 item(s) still awaiting confirmation\n\n" + std::string(confirm_legend(true)));
}

TEST_F(ResolutionFixture, ARejectionAfterADeclineOrPauseGivesItsNotice) {
  session.config.task.pause_after_tool_reject = true;
  park("c1", "run_shell_command");
  park("c2", "fetch_url");
  EXPECT_EQ(resolve_confirm_reply_text(session, "2"), "🚫 已拒绝「run_shell_command」。我已停下，请直接说明下一步要做什么。");
  session.access_declines.declined = true;
  session.access_declines.notice = "已拒绝目录访问";
  EXPECT_EQ(resolve_confirm_reply_text(session, "4"), "已拒绝目录访问");
}

}  // namespace
}  // namespace zelt::session
