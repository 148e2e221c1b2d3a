#include "ai/session/session_inbox.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/inbox/inbox_owner_lock.hpp"
#include "ai/inbox/inbox_registry.hpp"
#include "ai/inbox/inbox_settings.hpp"
#include "ai/session/busy_steering.hpp"
#include "ai/session/delegation/authorization.hpp"
#include "ai/session/inbox_shadow.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "ai/inbox/test_support.hpp"
#include "base/testing/enumeration_words.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/utf8.hpp"

namespace zelt::session {
namespace {

// An inbox item with the fields the session reads.
InboxItem make_item(std::string id, std::string inbox_key, std::string source, InboxKind kind, std::string text) {
  InboxItem item;
  item.id = std::move(id);
  item.inbox_key = std::move(inbox_key);
  item.source = std::move(source);
  item.kind = kind;
  item.text = std::move(text);
  return item;
}

// The steering intake and the delegation interrupts as the session's services see them.
class InboxServices : public SessionServices {
 public:
  std::vector<std::string> steered;
  std::vector<std::string> interrupts;
  std::optional<std::string> auth_answer;
  void inject_steering(Session&, std::string text) override { steered.push_back(std::move(text)); }
  void interrupt_delegation(Session&, std::string_view reason) override { interrupts.emplace_back(reason); }
  std::optional<std::string> handle_delegation_auth_reply(Session&, std::string_view text) override {
    if (auth_answer && text == "同意") return auth_answer;
    return std::nullopt;
  }
};

// Owns the durable inbox of the test binary's data folder for the test's scope, with the default
// limits.
struct InstalledInbox {
  // A data folder of the test's own, so that every test starts with empty journals.
  zelt::testing::ScopedTempDir data;
  zelt::testing::ScopedEnv data_env{"ZELT_DATA_DIR", data.path().string()};
  inbox::testing::OwnedInbox owned;
};

// A real entry of `kind` from `source` in the inbox `key`, claimed by "driver" as the step does.
InboxItem claimed_item(std::string_view key, std::string_view source, InboxKind kind, std::string_view text) {
  EXPECT_TRUE(shadow_enqueue(key, source, kind, InboxPhase::NextStep, InboxPriority::Normal, text));
  const auto claimed = shadow_claim_source(key, InboxPhase::NextStep, source, "driver", 1);
  EXPECT_EQ(claimed.size(), 1u);
  if (claimed.empty()) return {};
  return make_item(claimed[0].id, std::string(key), std::string(source), kind, claimed[0].text);
}

// The status of entry `id` in the inbox `key`.
std::optional<InboxStatus> session_inbox_status(std::string_view key, const std::string& id) {
  std::optional<InboxStatus> status;
  inbox::with_inbox_store(key, [&](inbox::InboxStore& store) {
    if (auto it = store.entries.find(id); it != store.entries.end()) status = it->second.status;
  });
  return status;
}

// A session whose call "w1" waits for the user, with the services above.
Session parked_session(const std::shared_ptr<InboxServices>& services) {
  Session session;
  session.services = services;
  session.conversation_id = "c1";
  session.mutable_history().push_back(chat::text_message("user", "写文件"));
  chat::ChatMessage assistant = chat::text_message("assistant", "");
  assistant.tool_calls = std::vector<chat::ToolCall>{chat::ToolCall{"w1", "function", {"write_file", "{}", {}}}};
  session.stashed_batch.assistant = assistant;
  session.pending_tool_calls.push_back(PendingToolCall{"w1", "write_file", "write_file"});
  return session;
}

// The words of a stored inbox entry's kind, phase and status.
TEST(SessionInbox, EntryWordsAreTheStoredWordsInOrder) {
  zelt::testing::expect_enumeration_words<InboxKind>({"followup", "steer", "inject"});
  zelt::testing::expect_enumeration_words<InboxPhase>({"next_turn", "next_step"});
  zelt::testing::expect_enumeration_words<InboxStatus>({"pending", "claimed", "consumed", "discarded"});
}

TEST(SessionInbox, EachInboxItemReachesTheSteeringIntakeItsWay) {
  const std::string stop_word_text = "用户已中断当前任务，请停止当前步骤并根据最新指示调整。";
  const struct {
    const char* name;
    InboxKind kind;
    const char* source;
    const char* text;
    bool interrupts_batch;
    std::vector<std::string> interrupts;
    std::vector<std::string> steered;
  } cases[] = {
      {"the stop word 6", InboxKind::Followup, "telegram:1", " 6 ", true, {"用户远程打断"}, {stop_word_text}},
      {"66 is ordinary steering", InboxKind::Followup, "telegram:1", "66", false, {}, {"66"}},
      {"/abort", InboxKind::Followup, "telegram:1", "/abort", true, {"用户远程打断"}, {stop_word_text}},
      {"中止", InboxKind::Followup, "telegram:1", "中止", true, {"用户远程打断"}, {stop_word_text}},
      {"中断", InboxKind::Followup, "telegram:1", "中断", true, {"用户远程打断"}, {stop_word_text}},
      {"a stop request with its steering", InboxKind::Followup, "telegram:1", "/abort-steer 改用 B", true,
       {"用户远程打断纠偏"}, {"改用 B"}},
      {"a stop request without a text", InboxKind::Followup, "telegram:1", "/abort-steer", true, {"用户远程打断纠偏"},
       {"用户已中断当前待确认/执行批次，请根据上下文调整后续步骤。"}},
      {"/steer steers its text", InboxKind::Followup, "telegram:1", "/steer 改用 B", false, {}, {"改用 B"}},
      {"/纠偏 steers its text", InboxKind::Followup, "telegram:1", "/纠偏 先写测试", false, {}, {"先写测试"}},
      {"an exclamation interrupts the delegations and steers", InboxKind::Followup, "telegram:1", "!停下来", false,
       {"用户感叹号打断"}, {"!停下来"}},
      {"a context supplement", InboxKind::Inject, "telegram:1", "背景资料", false, {},
       {"（用户补充上下文，无需直接回复）\n背景资料"}},
      {"desktop steering without its command word", InboxKind::Steer, "desktop:steer", "/steer 换成 C", false, {},
       {"换成 C"}},
      {"a blank body is ignored", InboxKind::Followup, "telegram:1", " \n ", false, {}, {}},
  };
  InstalledInbox installed;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto services = std::make_shared<InboxServices>();
    Session session = parked_session(services);
    // The inbox keeps no blank text: that one is handed over as it would come from elsewhere.
    const bool blank = base::is_unicode_blank(c.text);
    const InboxItem item = blank ? make_item("blank", "c1", c.source, c.kind, c.text)
                                 : claimed_item("c1", c.source, c.kind, c.text);
    inject_inbox_item(session, blank ? item : InboxItem{item.id, "c1", item.source, item.kind, c.text});
    EXPECT_EQ(services->steered, c.steered);
    EXPECT_EQ(services->interrupts, c.interrupts);
    EXPECT_EQ(session.pending_tool_calls.empty(), c.interrupts_batch);
    if (c.interrupts_batch) {
      ASSERT_GE(session.history().size(), 3u);
      EXPECT_EQ(session.history()[2].tool_call_id, "w1") << "the parked call is answered";
    }
    if (!blank) {
      EXPECT_EQ(session_inbox_status("c1", item.id), InboxStatus::Consumed) << "completed by driver";
    }
  }
}

TEST(SessionInbox, AnAuthorisationAnswerIsANoticeAndGoesToTheRemoteChat) {
  auto services = std::make_shared<InboxServices>();
  services->auth_answer = "✅ 已授权委派";
  Session session = parked_session(services);
  std::vector<std::pair<std::string, std::string>> sent;
  session.remote_sink = [&](std::string_view text, std::string_view label) { sent.emplace_back(text, label); };
  inject_inbox_item(session, make_item("i2", "c1", "telegram:1", InboxKind::Followup, "同意"));
  EXPECT_TRUE(services->steered.empty());
  ASSERT_EQ(session.ui_messages().size(), 1u);
  EXPECT_EQ(session.ui_messages()[0].role, chat::UiRole::System);
  EXPECT_EQ(session.ui_messages()[0].text, "✅ 已授权委派");
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{{"✅ 已授权委派", "授权回执"}}));
}

TEST(SessionInbox, TheBuiltInServicesAnswerAConsentSentFromARemoteChat) {
  Session session;
  session.services = std::make_shared<SessionServices>();
  session.conversation_id = "c1";
  std::vector<std::pair<std::string, std::string>> sent;
  session.remote_sink = [&](std::string_view text, std::string_view label) { sent.emplace_back(text, label); };
  inject_inbox_item(session, make_item("i3", "c1", "telegram:1", InboxKind::Followup, "允许委派"));
  EXPECT_TRUE(delegation::delegation_allowed(session));
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{
                      {std::string(delegation::kDelegationAllowedReply), "授权回执"}}));
}

TEST(SessionInbox, AFailedCompletionIsReportedAsAMismatch) {
  InstalledInbox installed;
  config::testing::LogLines log;
  auto services = std::make_shared<InboxServices>();
  Session session = parked_session(services);
  inject_inbox_item(session, make_item("i3", "c1", "telegram:1", InboxKind::Followup, "继续"));
  EXPECT_EQ(services->steered, std::vector<std::string>{"继续"});
  EXPECT_EQ(log.count("complete i3 失败: inbox entry not found: i3"), 1u);
  EXPECT_EQ(log.count("inbox.complete: old=1 inbox=0 · i3"), 1u);
  EXPECT_EQ(log.count("kind=followup source=telegram:1 id=i3"), 1u);
}

TEST(SessionInbox, DesktopSteeringIsMirroredUnderTheAgentLabel) {
  InstalledInbox installed;
  Session session;
  session.agent_id = "developer";
  inbox::set_inbox_limits(inbox::InboxLimits{100, 1, 200000, 60}, 7);
  EXPECT_TRUE(mirror_desktop_steer(session, "改成 B", InboxPriority::Normal));
  EXPECT_FALSE(mirror_desktop_steer(session, "再改", InboxPriority::High)) << "the source is at its limit";
  const auto view = session_inbox_view(session);
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view[0].inbox_key, "agent:developer");
  EXPECT_EQ(view[0].source, "desktop:steer");
  EXPECT_EQ(view[0].kind, InboxKind::Steer);
  EXPECT_EQ(view[0].text, "改成 B");
  const auto claimed = shadow_claim_source("agent:developer", InboxPhase::NextStep, "desktop:steer", "driver", 4);
  ASSERT_EQ(claimed.size(), 1u);
  EXPECT_EQ(claimed[0].priority, InboxPriority::Normal);
}

TEST(SessionInbox, AFailedMigrationKeepsTheRestUnmirrored) {
  config::testing::LogLines log;
  InstalledInbox installed;
  inbox::set_inbox_limits(inbox::InboxLimits{100, 1, 200000, 60}, 7);
  Session session;
  session.agent_id = "migrating";
  session.steering_queue = {"t1", "t2", "t3"};
  session.steering_mirrored = {true, true, true};
  migrate_legacy_steering(session);
  EXPECT_EQ(session.steering_queue, (std::vector<std::string>{"t2", "t3"}));
  EXPECT_EQ(session.steering_mirrored, (std::vector<bool>{false, false}));
  EXPECT_EQ(log.count("旧 steering 迁移失败，保留剩余 2 条"), 1u);

  inbox::set_inbox_limits(inbox::InboxLimits{}, 7);
  migrate_legacy_steering(session);
  EXPECT_TRUE(session.steering_queue.empty());
  EXPECT_TRUE(session.steering_mirrored.empty());
  const auto claimed = shadow_claim_source("agent:migrating", InboxPhase::NextStep, "desktop:steer", "driver", 8);
  std::vector<std::string> texts;
  for (const auto& entry : claimed) {
    texts.push_back(entry.text);
    EXPECT_EQ(entry.priority, InboxPriority::High);
  }
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"t1", "t2", "t3"}));
}

// The expiry as the session's services answer it.
class ExpiryServices : public SessionServices {
 public:
  std::size_t answer = 0;
  std::vector<std::uint64_t> asked;
  std::size_t expire_waiting_steering(Session&, std::uint64_t minutes) override {
    asked.push_back(minutes);
    return answer;
  }
};

TEST(SessionInbox, ExpiredSteeringIsToldInTheSessionLanguage) {
  const struct {
    const char* name;
    std::uint64_t ttl;
    bool english;
    std::size_t expired;
    std::vector<std::uint64_t> asked;
    const char* notice;
  } cases[] = {
      {"Chinese", 15, false, 2, {15}, "⏳ 2 条纠偏等待超过 15 分钟，已转为下一回合处理。"},
      {"English", 15, true, 1, {15}, "⏳ 1 steer message(s) waited over 15 min; moved to the next turn."},
      {"nothing expired", 15, false, 0, {15}, nullptr},
      {"a TTL of 0 never expires", 0, false, 3, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto services = std::make_shared<ExpiryServices>();
    services->answer = c.expired;
    Session session;
    session.services = services;
    session.config.task.inbox_steer_ttl_mins = c.ttl;
    session.config.prompt_language = c.english ? config::PromptLanguage::En : config::PromptLanguage::Zh;
    EXPECT_EQ(expire_stale_steering(session), c.notice ? c.expired : 0u);
    EXPECT_EQ(services->asked, c.asked);
    if (c.notice) {
      ASSERT_EQ(session.ui_messages().size(), 1u);
      EXPECT_EQ(session.ui_messages()[0].role, chat::UiRole::System);
      EXPECT_EQ(session.ui_messages()[0].text, c.notice);
    } else {
      EXPECT_TRUE(session.ui_messages().empty());
    }
    EXPECT_TRUE(session.history().empty());
  }
}

TEST(SessionInbox, TheBuiltInExpiryConvertsTheInboxSteersOfThatAge) {
  InstalledInbox installed;
  inbox::testing::TestClock clock;
  inbox::set_inbox_registry_clock(clock.clock());
  ASSERT_TRUE(shadow_enqueue("expiry-c1", "desktop:steer", InboxKind::Steer, InboxPhase::NextStep,
                             InboxPriority::Normal, "改成 yarn"));
  clock.advance(15 * 60000 - 1);
  EXPECT_EQ(expire_inbox_steering(15), 0u);
  EXPECT_EQ(expire_inbox_steering(0), 0u);
  clock.advance(1);
  EXPECT_EQ(expire_inbox_steering(std::numeric_limits<std::uint64_t>::max()), 0u) << "the TTL saturates";
  EXPECT_EQ(expire_inbox_steering(15), 1u);
  inbox::set_inbox_registry_clock(base::system_wall_clock());
}

TEST(SessionInbox, TheViewListsBothKeysAndOnlyQueuedDesktopInputStaysWithdrawable) {
  InstalledInbox installed;
  inbox::testing::TestClock clock;
  inbox::set_inbox_registry_clock(clock.clock());
  const auto put = [&](std::string_view key, std::string_view source) {
    clock.advance(1);
    return *shadow_enqueue(key, source, InboxKind::Followup, InboxPhase::NextTurn, InboxPriority::Normal, "t");
  };
  const std::string a = put("view-c1", "desktop:queue");
  const std::string b = put("view-c1", "telegram:1");
  const std::string c = put("agent:viewer", "desktop:steer");
  const std::string claimed = put("view-c1", "desktop:queue");
  ASSERT_EQ(shadow_claim_source("view-c1", InboxPhase::NextTurn, "desktop:queue", "driver", 2).size(), 2u);
  const std::string d = put("view-c1", "desktop:queue");
  inbox::set_inbox_registry_clock(base::system_wall_clock());

  Session session;
  session.agent_id = "viewer";
  session.conversation_id = "view-c1";
  const auto view = session_inbox_view(session);
  ASSERT_EQ(view.size(), 5u);
  EXPECT_EQ(view[0].id, a);
  EXPECT_FALSE(view[0].withdrawable) << "claimed";
  EXPECT_EQ(view[1].id, b);
  EXPECT_FALSE(view[1].withdrawable) << "not queued desktop input";
  EXPECT_EQ(view[2].id, claimed);
  EXPECT_EQ(view[2].claimed_by, "driver");
  EXPECT_EQ(view[3].id, d);
  EXPECT_TRUE(view[3].withdrawable);
  EXPECT_EQ(view[4].id, c);
  EXPECT_EQ(view[4].inbox_key, "agent:viewer");

  // Without a conversation the agent id is the first key.
  session.conversation_id.clear();
  session.agent_id = "view-c1";
  const auto by_agent = session_inbox_view(session);
  ASSERT_FALSE(by_agent.empty());
  EXPECT_EQ(by_agent[0].id, a);
}

TEST(SessionInbox, WithoutAnInboxEveryOperationDoesNothing) {
  inbox::release_inbox_owner_lock();
  auto services = std::make_shared<InboxServices>();
  Session session = parked_session(services);
  session.steering_queue = {"t1"};
  session.steering_mirrored = {false};
  session.config.task.inbox_steer_ttl_mins = 15;
  EXPECT_FALSE(mirror_desktop_steer(session, "x", InboxPriority::High));
  migrate_legacy_steering(session);
  EXPECT_EQ(session.steering_queue, std::vector<std::string>{"t1"});
  EXPECT_EQ(expire_stale_steering(session), 0u);
  EXPECT_TRUE(session_inbox_view(session).empty());
  EXPECT_TRUE(session.ui_messages().empty());
  EXPECT_FALSE(services_of(Session{}).durable_inbox_installed());
}

TEST(SessionInbox, TheGrayCheckTakesOnlyConfidentVerdicts) {
  const struct {
    const char* name;
    bool enabled;
    bool gray_llm;
    const char* reply;
    std::uint8_t verdict;
    int calls;
  } cases[] = {
      {"0.69 is no verdict", true, true, R"({"correction":true,"confidence":0.69})", 2, 1},
      {"0.7 is the verdict", true, true, R"({"correction":true,"confidence":0.7})", 1, 1},
      {"a confident no", true, true, R"({"correction":false,"confidence":0.9})", 0, 1},
      {"an unreadable answer", true, true, "maybe", 2, 1},
      {"gray_llm off asks nobody", true, false, R"({"correction":true,"confidence":0.9})", 2, 0},
      {"corrections off asks nobody", false, true, R"({"correction":true,"confidence":0.9})", 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::AiConfig config;
    config.correction.enabled = c.enabled;
    config.correction.gray_llm = c.gray_llm;
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    const std::string reply = c.reply;
    const provider::CorrectionCompletion complete =
        [calls, reply](const config::AiConfig&, std::string_view, const std::vector<provider::ChatMessage>&)
        -> std::expected<provider::CompletionResult, provider::ApiError> {
      ++*calls;
      provider::CompletionResult result;
      result.content = reply;
      return result;
    };
    EXPECT_EQ(gray_correction_check(config, "改成周五", "周四开会", complete, std::chrono::seconds(30)), c.verdict);
    EXPECT_EQ(calls->load(), c.calls);
  }
}

}  // namespace
}  // namespace zelt::session
