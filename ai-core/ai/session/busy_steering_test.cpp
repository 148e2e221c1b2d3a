// Busy-time steering and queue clearing, with and without the durable inbox of the test binary's
// data folder.
#include "ai/session/busy_steering.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/inbox/inbox_owner_lock.hpp"
#include "ai/inbox/inbox_registry.hpp"
#include "ai/inbox/inbox_settings.hpp"
#include "ai/inbox/test_support.hpp"
#include "ai/session/session.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "ai/self_evolution/deviation_log.hpp"
#include "ai/session/confirm_prompt.hpp"
#include "ai/session/conversation_switch.hpp"
#include "ai/session/inbox_shadow.hpp"
#include "ai/session/session_inbox.hpp"
#include "ai/session/session_services.hpp"

namespace zelt::session {
namespace {

using inbox::InboxKind;
using inbox::InboxPhase;
using inbox::InboxStatus;

// Whether the inbox is owned is each test's choice.
class BusySteeringTest : public ::testing::Test {
 protected:
  // A data folder of the test's own, so that every test starts with empty journals.
  zelt::testing::ScopedTempDir data_;
  zelt::testing::ScopedEnv data_env_{"ZELT_DATA_DIR", data_.path().string()};

  void SetUp() override {
    session_.services = std::make_shared<SessionServices>();
    session_.agent_id = "steerer";
    session_.conversation_id = "steer-c1";
  }
  void TearDown() override { owned_.reset(); }
  void own_inbox() { owned_.emplace(); }
  std::vector<std::string> ui_texts() const {
    std::vector<std::string> texts;
    for (const auto& message : session_.ui_messages()) texts.push_back(message.text);
    return texts;
  }
  static std::size_t deviations_with(std::string_view assertion) {
    const auto all = self_evolution::read_deviations();
    if (!all) return 0;
    return static_cast<std::size_t>(std::count_if(all->begin(), all->end(), [&](const auto& d) {
      return d.assertion == std::string(assertion);
    }));
  }
  std::vector<inbox::InboxEntry> pending_steers(std::string_view key) {
    std::vector<inbox::InboxEntry> out;
    inbox::with_inbox_store(key, [&](inbox::InboxStore& store) {
      for (const auto& [id, entry] : store.entries)
        if (entry.status == InboxStatus::Pending) out.push_back(entry);
    });
    return out;
  }

  Session session_;
  std::optional<inbox::testing::OwnedInbox> owned_;
};

TEST_F(BusySteeringTest, ACorrectionLeavesItsTracesOnceAndEveryMessageIsShown) {
  const struct {
    const char* name;
    bool inbox;
  } modes[] = {{"without the inbox", false}, {"with the inbox", true}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.name);
    SetUp();
    session_.agent_id = fmt::format("traces-{}", mode.inbox);
    session_.config.api_profiles.push_back(config::ApiProfile{});
    session_.config.api_profiles.back().id = "p1";
    session_.config.api_profiles.back().model = "m-1";
    session_.config.active_api_id = "p1";
    if (mode.inbox) own_inbox();
    const std::string correction = fmt::format("不对，用 yarn {}", mode.inbox);
    const std::string note = "用户纠偏：" + correction;
    const std::size_t deviations_before = deviations_with(note);

    enqueue_steering(session_, "  ");
    EXPECT_TRUE(session_.ui_messages().empty());
    enqueue_steering(session_, " " + correction + " ");
    enqueue_steering(session_, correction);
    enqueue_steering(session_, "用 yarn 也行");

    EXPECT_EQ(session_.post_turn_notes, std::vector<std::string>{note});
    ASSERT_EQ(session_.conversation.decision_log.size(), 1u);
    EXPECT_EQ(session_.conversation.decision_log[0].source, conversation::DecisionSource::User);
    EXPECT_EQ(session_.conversation.decision_log[0].text, correction);
    EXPECT_EQ(deviations_with(note), deviations_before + 2);
    const auto all = self_evolution::read_deviations();
    ASSERT_TRUE(all && !all->empty());
    EXPECT_EQ(all->back().model, "m-1");
    EXPECT_EQ(all->back().prompt_version, "soul/" + session_.agent_id);

    EXPECT_EQ(ui_texts(), (std::vector<std::string>{"↪ 纠偏: " + correction, "↪ 纠偏: " + correction,
                                                    "↪ 纠偏: 用 yarn 也行"}));
    EXPECT_EQ(session_.ui_messages()[0].role, chat::UiRole::User);
    if (mode.inbox) {
      EXPECT_TRUE(session_.steering_queue.empty());
      const auto steers = pending_steers("agent:" + session_.agent_id);
      ASSERT_EQ(steers.size(), 3u);
      for (const auto& steer : steers) {
        EXPECT_EQ(steer.source, "desktop:steer");
        EXPECT_EQ(steer.kind, InboxKind::Steer);
        EXPECT_EQ(steer.phase, InboxPhase::NextStep);
        EXPECT_EQ(steer.priority, InboxPriority::Normal);
      }
    } else {
      EXPECT_EQ(session_.steering_queue, (std::vector<std::string>{correction, correction, "用 yarn 也行"}));
      EXPECT_EQ(session_.steering_mirrored, (std::vector<bool>{false, false, false}));
    }
    TearDown();
    session_ = Session{};
    session_.services = std::make_shared<SessionServices>();
  }
}

TEST_F(BusySteeringTest, TheInMemoryQueueKeepsTheNewest64) {
  for (int i = 1; i <= 65; ++i) enqueue_steering(session_, fmt::format("step {}", i));
  ASSERT_EQ(session_.steering_queue.size(), 64u);
  EXPECT_EQ(session_.steering_queue.front(), "step 2");
  EXPECT_EQ(session_.steering_queue.back(), "step 65");
  EXPECT_EQ(session_.steering_mirrored.size(), 64u);
}

TEST_F(BusySteeringTest, ARefusedMirrorIsWarnedAndKeptNowhere) {
  config::testing::LogLines log;
  session_.agent_id = "refused";
  own_inbox();
  inbox::set_inbox_limits(inbox::InboxLimits{100, 1, 200000, 60}, 7);
  enqueue_steering(session_, "第一条");
  enqueue_steering(session_, "第二条");
  EXPECT_EQ(log.count("[WARN ] [inbox.shadow] on 模式纠偏入队失败：消息不会进入旧 steering 队列"), 1u);
  EXPECT_TRUE(session_.steering_queue.empty());
  EXPECT_EQ(pending_steers("agent:refused").size(), 1u);
  EXPECT_EQ(ui_texts().size(), 2u) << "still shown";
}

TEST_F(BusySteeringTest, RunningDelegationsGetTheNewest32) {
  delegation::ActiveDelegation run;
  run.agent_id = "coder";
  session_.active_delegations.emplace("coder", std::move(run));
  for (int i = 1; i <= 33; ++i) enqueue_steering(session_, fmt::format("msg {}", i));
  auto& mailbox = *session_.delegation_steering;
  std::lock_guard lock(mailbox.mu);
  ASSERT_EQ(mailbox.entries.size(), 32u);
  EXPECT_EQ(mailbox.entries.front(), (DelegationSteer{"msg 2", std::nullopt}));
  EXPECT_EQ(mailbox.entries.back().text, "msg 33");
}

TEST_F(BusySteeringTest, ABrokenMailboxIsSkippedAndNoDelegationGetsNothing) {
  enqueue_steering(session_, "没有委派");
  EXPECT_TRUE(session_.delegation_steering->entries.empty());
  session_.active_delegations.emplace("coder", delegation::ActiveDelegation{});
  session_.delegation_steering->broken = true;
  enqueue_steering(session_, "坏了的邮箱");
  EXPECT_TRUE(session_.delegation_steering->entries.empty());
  EXPECT_EQ(session_.steering_queue.size(), 2u);
}

TEST_F(BusySteeringTest, ClearingTheQueueDiscardsFollowUpsAndSteeringOfTheSession) {
  config::testing::LogLines log;
  session_.conversation_id.clear();
  session_.agent_id = "clearer";
  // Without the inbox there is nothing to count.
  clear_message_queue(session_);
  EXPECT_EQ(log.count("[INFO ] [inbox.discard] 清空 Pending: followup=0 steer/inject=0"), 1u);

  own_inbox();
  ASSERT_TRUE(shadow_enqueue("clearer", "desktop:queue", InboxKind::Followup, InboxPhase::NextTurn,
                             InboxPriority::Normal, "下一个"));
  ASSERT_TRUE(shadow_enqueue("clearer", "telegram:1", InboxKind::Followup, InboxPhase::NextTurn,
                             InboxPriority::Normal, "别的来源"));
  enqueue_steering(session_, "改一下");
  ASSERT_TRUE(shadow_enqueue("agent:clearer", "desktop:steer", InboxKind::Inject, InboxPhase::NextStep,
                             InboxPriority::Normal, "背景"));
  session_.current_request.text = "写周报";
  session_.current_request.terms = {"周报"};
  session_.current_request.pending = std::array<std::string, 4>{"a", "b", "c", "d"};

  clear_message_queue(session_);
  EXPECT_EQ(log.count("[INFO ] [inbox.discard] 清空 Pending: followup=1 steer/inject=2"), 1u);
  EXPECT_TRUE(pending_steers("agent:clearer").empty());
  ASSERT_EQ(pending_steers("clearer").size(), 1u);
  EXPECT_EQ(pending_steers("clearer")[0].source, "telegram:1");
  EXPECT_TRUE(session_.current_request.text.empty());
  EXPECT_TRUE(session_.current_request.terms.empty());
  EXPECT_FALSE(session_.current_request.pending);
  EXPECT_EQ(session_.current_request.events, (std::vector<CurrentRequestEvent>{{"reset", true}}));

  clear_message_queue(session_);
  EXPECT_EQ(log.count("清空 Pending: followup=0 steer/inject=0"), 2u);
  EXPECT_EQ(session_.current_request.events.size(), 1u) << "nothing was pending";
}

TEST_F(BusySteeringTest, ANewTopicDropsWhatWasQueuedForTheTopicLeftButAFirstTopicKeepsIt) {
  own_inbox();
  session_.conversation_id.clear();
  session_.agent_id = "topics";
  enqueue_steering(session_, "上个进程留下的纠偏");
  conversation::ConversationMeta first;
  first.id = "topic-1";
  begin_new_topic(session_, first);
  EXPECT_EQ(pending_steers("agent:topics").size(), 1u);
  conversation::ConversationMeta second;
  second.id = "topic-2";
  begin_new_topic(session_, second);
  EXPECT_TRUE(pending_steers("agent:topics").empty());
}

TEST_F(BusySteeringTest, TheNextStepInjectsWaitingSteeringAndTheInboxRecordsItsUse) {
  session_.agent_id = "injector";
  session_.config.correction.enabled = false;  // the plain steering note
  session_.mutable_history().push_back(chat::text_message("user", "用 npm 安装依赖"));
  enqueue_steering(session_, "/steer 不对，用 yarn");
  inject_waiting_steering(session_);
  ASSERT_EQ(session_.history().size(), 2u);
  EXPECT_EQ(*session_.history().back().content_text(), wrap_steering_note("不对，用 yarn"));
  EXPECT_TRUE(session_.steering_queue.empty());

  own_inbox();
  enqueue_steering(session_, "/steer 别删测试");
  const auto waiting = pending_steers("agent:injector");
  ASSERT_EQ(waiting.size(), 1u);
  inject_waiting_steering(session_);
  ASSERT_EQ(session_.history().size(), 3u);
  EXPECT_EQ(*session_.history().back().content_text(), wrap_steering_note("别删测试"));
  inbox::with_inbox_store("agent:injector", [&](inbox::InboxStore& store) {
    const auto& entry = store.entries.at(waiting[0].id);
    EXPECT_EQ(entry.status, InboxStatus::Consumed);
    EXPECT_EQ(entry.claimed_by, "driver");
  });
  inject_waiting_steering(session_);
  EXPECT_EQ(session_.history().size(), 3u) << "nothing waits any more";

  // A scheduled task run of the same agent leaves the user's steering for their chat.
  enqueue_steering(session_, "给聊天的纠偏");
  session_.scheduled_context = nlohmann::json::object();
  inject_waiting_steering(session_);
  EXPECT_EQ(session_.history().size(), 3u);
  EXPECT_EQ(pending_steers("agent:injector").size(), 1u);
}

TEST_F(BusySteeringTest, TheTurnsEndTakesInLeftSteeringButLeavesTheChatsQueueAndWaitingCalls) {
  session_.agent_id = "settler";
  session_.config.correction.enabled = false;
  session_.mutable_history().push_back(chat::text_message("user", "整理文档"));
  // Calls waiting for an answer: the step after the answer takes the steering.
  session_.pending_tool_calls.push_back(PendingToolCall{"c1", "write_file", "write_file"});
  enqueue_steering(session_, "顺便改标题");
  settle_turn_steering(session_);
  EXPECT_EQ(session_.history().size(), 1u);
  EXPECT_EQ(session_.steering_queue.size(), 1u);
  session_.pending_tool_calls.clear();
  settle_turn_steering(session_);
  ASSERT_EQ(session_.history().size(), 2u);
  EXPECT_EQ(*session_.history().back().content_text(), wrap_steering_note("顺便改标题"));
  EXPECT_TRUE(session_.steering_queue.empty());

  // With the inbox: the desktop steering is taken, the remote chat's busy-queue entry stays for
  // the chat's own follow-up.
  own_inbox();
  session_.remote_source_present = true;
  session_.remote_source = "telegram:77";
  enqueue_steering(session_, "再加目录");
  ASSERT_TRUE(shadow_enqueue("telegram:77", "telegram:77", InboxKind::Steer, InboxPhase::NextStep,
                             inbox::InboxPriority::Normal, "聊天里的纠偏"));
  settle_turn_steering(session_);
  ASSERT_EQ(session_.history().size(), 3u);
  EXPECT_EQ(*session_.history().back().content_text(), wrap_steering_note("再加目录"));
  EXPECT_TRUE(pending_steers("agent:settler").empty());
  EXPECT_EQ(pending_steers("telegram:77").size(), 1u);
}

TEST_F(BusySteeringTest, TheCorrectionNoteNeedsBothSwitchesAndNamesTheChange) {
  EXPECT_EQ(compose_correction_note("明天3点提醒我开会", "不是3点，是4点", false, true), std::nullopt);
  EXPECT_EQ(compose_correction_note("明天3点提醒我开会", "不是3点，是4点", true, false), std::nullopt);
  EXPECT_EQ(compose_correction_note("明天3点提醒我开会", "不是3点，是4点", true, true),
            "不是3点，是4点\n（这是对当前正在执行的指令的更正：3点 → 4点；以此为准，不要回滚已完成的工具。"
            "若当前工具目标已失效，请先停下并说明。）");
  EXPECT_EQ(compose_correction_note("帮我写周报", "另外再写个月报吧", true, true), std::nullopt) << "rejected";
}

}  // namespace
}  // namespace zelt::session
