#include "ai/session/session_inbox.hpp"

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/session/delegation/authorization.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "base/testing/enumeration_words.hpp"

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

// Records what reaches the inbox; refuses the enqueue whose number (from 0) is `refuse_at`.
class FakeInbox : public DurableInbox {
 public:
  struct Posted {
    std::string inbox_key;
    std::string source;
    InboxKind kind;
    bool urgent;
    std::string text;
    bool operator==(const Posted&) const = default;
  };
  std::vector<Posted> posted;
  std::optional<std::size_t> refuse_at;
  std::vector<std::string> completed;
  std::optional<std::string> complete_error;
  std::vector<std::uint64_t> expiry_ttls;
  std::size_t expire_answer = 0;
  std::map<std::string, std::vector<InboxItem>> entries;

  std::optional<InboxItem> enqueue(std::string_view key, std::string_view source, InboxKind kind, bool urgent,
                                   std::string_view text) override {
    const std::size_t n = enqueues_++;
    if (refuse_at && n == *refuse_at) return std::nullopt;
    posted.push_back({std::string(key), std::string(source), kind, urgent, std::string(text)});
    return make_item("id-" + std::to_string(n), std::string(key), std::string(source), kind, std::string(text));
  }
  std::vector<InboxItem> list_entries(std::string_view key, std::size_t limit) override {
    EXPECT_EQ(limit, 8u);
    const auto it = entries.find(std::string(key));
    return it == entries.end() ? std::vector<InboxItem>{} : it->second;
  }
  Result<void> mark_complete(const InboxItem& item, std::string_view owner) override {
    completed.push_back(item.id + "@" + std::string(owner));
    if (complete_error) return std::unexpected(Error(*complete_error));
    return {};
  }
  std::size_t expire_steering(std::uint64_t ttl_ms) override {
    expiry_ttls.push_back(ttl_ms);
    return expire_answer;
  }

 private:
  std::size_t enqueues_ = 0;
};

// The steering intake and the delegation interrupts as the session's services see them.
class InboxServices : public SessionServices {
 public:
  std::vector<std::string> steered;
  std::vector<std::string> interrupts;
  std::optional<std::string> auth_answer;
  void enqueue_steering(Session&, std::string text) override { steered.push_back(std::move(text)); }
  void interrupt_delegation(Session&, std::string_view reason) override { interrupts.emplace_back(reason); }
  std::optional<std::string> handle_delegation_auth_reply(Session&, std::string_view text) override {
    if (auth_answer && text == "同意") return auth_answer;
    return std::nullopt;
  }
};

// Installs the fake inbox for the test's scope.
struct InstalledInbox {
  std::shared_ptr<FakeInbox> inbox = std::make_shared<FakeInbox>();
  InstalledInbox() { install_durable_inbox(inbox); }
  ~InstalledInbox() { install_durable_inbox(nullptr); }
};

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto services = std::make_shared<InboxServices>();
    Session session = parked_session(services);
    FakeInbox inbox;
    inject_inbox_item(session, inbox, make_item("i1", "c1", c.source, c.kind, c.text));
    EXPECT_EQ(services->steered, c.steered);
    EXPECT_EQ(services->interrupts, c.interrupts);
    EXPECT_EQ(session.pending_tool_calls.empty(), c.interrupts_batch);
    if (c.interrupts_batch) {
      ASSERT_GE(session.history().size(), 3u);
      EXPECT_EQ(session.history()[2].tool_call_id, "w1") << "the parked call is answered";
    }
    EXPECT_EQ(inbox.completed, std::vector<std::string>{"i1@driver"});
  }
}

TEST(SessionInbox, AnAuthorisationAnswerIsANoticeAndGoesToTheRemoteChat) {
  auto services = std::make_shared<InboxServices>();
  services->auth_answer = "✅ 已授权委派";
  Session session = parked_session(services);
  std::vector<std::pair<std::string, std::string>> sent;
  session.remote_sink = [&](std::string_view text, std::string_view label) { sent.emplace_back(text, label); };
  FakeInbox inbox;
  inject_inbox_item(session, inbox, make_item("i2", "c1", "telegram:1", InboxKind::Followup, "同意"));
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
  FakeInbox inbox;
  inject_inbox_item(session, inbox, make_item("i3", "c1", "telegram:1", InboxKind::Followup, "允许委派"));
  EXPECT_TRUE(delegation::delegation_allowed(session));
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{
                      {std::string(delegation::kDelegationAllowedReply), "授权回执"}}));
}

TEST(SessionInbox, AFailedCompletionIsLogged) {
  config::testing::LogLines log;
  auto services = std::make_shared<InboxServices>();
  Session session = parked_session(services);
  FakeInbox inbox;
  inbox.complete_error = "inbox entry not found: i3";
  inject_inbox_item(session, inbox, make_item("i3", "c1", "telegram:1", InboxKind::Followup, "继续"));
  EXPECT_EQ(services->steered, std::vector<std::string>{"继续"});
  EXPECT_EQ(log.count("inbox entry not found: i3"), 1u);
  EXPECT_EQ(log.count("kind=followup source=telegram:1 id=i3"), 1u);
}

TEST(SessionInbox, DesktopSteeringIsPostedUnderTheAgentLabel) {
  InstalledInbox installed;
  Session session;
  session.agent_id = "developer";
  EXPECT_TRUE(post_steering_to_inbox(session, "改成 B", false));
  installed.inbox->refuse_at = 1;
  EXPECT_FALSE(post_steering_to_inbox(session, "再改", true));
  EXPECT_EQ(installed.inbox->posted,
            (std::vector<FakeInbox::Posted>{{"agent:developer", "desktop:steer", InboxKind::Steer, false, "改成 B"}}));
}

TEST(SessionInbox, AFailedMigrationKeepsTheRestWithFlagZero) {
  config::testing::LogLines log;
  InstalledInbox installed;
  installed.inbox->refuse_at = 1;
  Session session;
  session.steering = {"t1", "t2", "t3"};
  session.steering_flags = {1, 1, 1};
  migrate_legacy_steering(session);
  EXPECT_EQ(installed.inbox->posted.size(), 1u);
  EXPECT_EQ(installed.inbox->posted[0].text, "t1");
  EXPECT_TRUE(installed.inbox->posted[0].urgent);
  EXPECT_EQ(session.steering, (std::vector<std::string>{"t2", "t3"}));
  EXPECT_EQ(session.steering_flags, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(log.count("旧 steering 迁移失败，保留剩余 2 条"), 1u);

  installed.inbox->refuse_at.reset();
  migrate_legacy_steering(session);
  EXPECT_TRUE(session.steering.empty());
  EXPECT_TRUE(session.steering_flags.empty());
  EXPECT_EQ(installed.inbox->posted.size(), 3u);
}

TEST(SessionInbox, ExpiredSteeringIsToldInTheSessionLanguage) {
  const struct {
    const char* name;
    std::uint64_t ttl;
    bool english;
    std::size_t expired;
    std::vector<std::uint64_t> asked;
    const char* notice;
  } cases[] = {
      {"Chinese", 15, false, 2, {900000}, "⏳ 2 条纠偏等待超过 15 分钟，已转为下一回合处理。"},
      {"English", 15, true, 1, {900000}, "⏳ 1 steer message(s) waited over 15 min; moved to the next turn."},
      {"nothing expired", 15, false, 0, {900000}, nullptr},
      {"a TTL of 0 never expires", 0, false, 3, {}, nullptr},
      {"the TTL saturates", std::numeric_limits<std::uint64_t>::max(), false, 0,
       {std::numeric_limits<std::uint64_t>::max()}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledInbox installed;
    installed.inbox->expire_answer = c.expired;
    Session session;
    session.config.task.inbox_steer_ttl_mins = c.ttl;
    session.config.prompt_language = c.english ? config::PromptLanguage::En : config::PromptLanguage::Zh;
    EXPECT_EQ(expire_stale_steering(session), c.notice ? c.expired : 0u);
    EXPECT_EQ(installed.inbox->expiry_ttls, c.asked);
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

TEST(SessionInbox, TheViewListsEachSourceOnceAndOnlyQueuedDesktopInputStaysWithdrawable) {
  InstalledInbox installed;
  auto item = [](const char* id, const char* source) {
    InboxItem i = make_item(id, "k", source, InboxKind::Followup, "t");
    i.withdrawable = true;
    return i;
  };
  installed.inbox->entries["c1"] = {item("a", "desktop:queue"), item("b", "telegram:1")};
  installed.inbox->entries["agent:assistant"] = {item("b", "telegram:1"), item("c", "desktop:steer")};
  Session session;
  session.conversation_id = "c1";
  const auto view = session_inbox_view(session);
  ASSERT_EQ(view.size(), 3u);
  EXPECT_EQ(view[0].id, "a");
  EXPECT_TRUE(view[0].withdrawable);
  EXPECT_EQ(view[1].id, "b");
  EXPECT_FALSE(view[1].withdrawable);
  EXPECT_EQ(view[2].id, "c");
  EXPECT_FALSE(view[2].withdrawable);

  // Without a conversation the agent id is the first source.
  session.conversation_id.clear();
  installed.inbox->entries["assistant"] = {item("d", "desktop:queue")};
  const auto by_agent = session_inbox_view(session);
  ASSERT_EQ(by_agent.size(), 3u);
  EXPECT_EQ(by_agent[0].id, "d");
}

TEST(SessionInbox, WithoutAnInboxEveryOperationDoesNothing) {
  install_durable_inbox(nullptr);
  auto services = std::make_shared<InboxServices>();
  Session session = parked_session(services);
  session.steering = {"t1"};
  session.config.task.inbox_steer_ttl_mins = 15;
  EXPECT_FALSE(post_steering_to_inbox(session, "x", true));
  migrate_legacy_steering(session);
  EXPECT_EQ(session.steering, std::vector<std::string>{"t1"});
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
