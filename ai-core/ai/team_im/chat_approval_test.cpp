#include "ai/team_im/chat_approval.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"
#include "ai/scheduled_task/pending_call_settlement.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session_handle.hpp"
#include "ai/tasks/task_confirm_queue.hpp"
#include "ai/team_im/room_log.hpp"
#include "ai/team_im/team_im_fixture.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::team_im {
namespace {

using testing::team_im_org;

// Organisation "acme" whose channel lists chat 42; the worker's sends are noted.
class ChatApprovals : public testing::TeamImProject {
 protected:
  ChatApprovals() { write_org(team_im_org("acme", {{.id = "ops", .im_sources = {"telegram:42"}}})); }

  ChatApprovalRoad road(bool with_project) {
    return {.send =
                [this](std::string_view source, std::string_view text) {
                  sent_.push_back(std::string(source) + " " + std::string(text));
                  return true;
                },
            .load_config =
                [this, with_project] {
                  config::AiConfig config;
                  if (with_project) config.project_root = project().string();
                  return config;
                }};
  }
  static tasks::PendingTaskToolConfirm unknown_call() {
    tasks::PendingTaskToolConfirm entry;
    entry.id = "no-such-id";
    entry.task_name = "Nightly";
    entry.tool_name = "write_file";
    return entry;
  }

  std::vector<std::string> sent_;
};

TEST_F(ChatApprovals, AFailedConfirmationIsReportedToTheChatAndItsRoom) {
  const std::string report = "⚠️ 批准任务「Nightly」的工具 `write_file` 失败：待确认项不存在或已被处理";
  // A chat of no team: the report is sent, no room hears of it.
  run_chat_approval(unknown_call(), "telegram:7", road(true));
  EXPECT_EQ(sent_, std::vector<std::string>{"telegram:7 " + report});
  EXPECT_FALSE(std::filesystem::exists(project() / ".zelt-agent/org/acme/rooms"));

  // No project in the configuration: the same.
  sent_.clear();
  run_chat_approval(unknown_call(), "telegram:42", road(false));
  EXPECT_EQ(sent_, std::vector<std::string>{"telegram:42 " + report});
  EXPECT_FALSE(std::filesystem::exists(project() / ".zelt-agent/org/acme/rooms"));

  // A team's chat: the report goes into its lobby as well.
  run_chat_approval(unknown_call(), "telegram:42", road(true));
  const auto events = read_room_events(project(), "acme", "lobby", 10);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "task_approval");
  EXPECT_EQ(events[0].actor, "system");
  EXPECT_EQ(events[0].text, report);
}

TEST(ChatApprovalThreads, ACountedThreadIsWaitedForLikeASessionDriver) {
  ASSERT_TRUE(session::wait_for_session_drivers(std::chrono::milliseconds(0)));
  {
    session::CountedThread held;
    session::CountedThread moved(std::move(held));
    EXPECT_FALSE(session::wait_for_session_drivers(std::chrono::milliseconds(0)));
  }
  EXPECT_TRUE(session::wait_for_session_drivers(std::chrono::milliseconds(0)));
}

TEST(ChatApprovalCards, TheTaskRunnersCardsReachTheChatThatMayApprove) {
  http::testing::ScriptedHttpServer bot_api;
  const zelt::testing::ScopedEnv telegram{"ZELT_TELEGRAM_API_BASE", bot_api.url("/tg")};
  bot_api.answer_target("/tg/botT0KEN/sendMessage",
                        http::testing::ScriptedResponse::json(200, R"({"ok":true,"result":{"message_id":1}})"));
  const auto runtime = session::remote_runtime();
  config::AiConfig snapshot;
  snapshot.remote.telegram_bot_token = "T0KEN";
  session::publish_config_snapshot(*runtime, snapshot);
  tasks::AiTask task;
  task.name = "Nightly";

  EXPECT_FALSE(scheduled_task::send_approval_card(false, task, "write_file", "notes", "id-1", "telegram:42"))
      << "not installed: no chat delivery";
  install_approval_card_sender();
  EXPECT_TRUE(scheduled_task::send_approval_card(false, task, "write_file", "notes", "id-1", "telegram:42"));
  EXPECT_FALSE(scheduled_task::send_approval_card(false, task, "write_file", "notes", "id-2", "discord:7"));
  const auto requests = bot_api.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find("/approve id-1"), std::string::npos) << requests[0].body;
  scheduled_task::install_remote_source_sender(nullptr);
  session::publish_config_snapshot(*runtime, config::AiConfig{});
}

}  // namespace
}  // namespace zelt::team_im
