#include "ai/session/turn_intent.hpp"

#include <filesystem>
#include <fstream>
#include <span>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/attachments/attachments.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/provider_testing.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_testing.hpp"
#include "ai/tasks/task_board.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

using ::testing::HasSubstr;

using ingress::UserIntent;

// A session whose model is the scripted server, with the intent classifier in `mode`.
Session session_classified_by(const http::testing::ScriptedHttpServer& server, config::IntentClassifierMode mode) {
  Session session;
  session.config = testing::loopback_config(server);
  session.config.task.intent_classifier.mode = mode;
  return session;
}

conversation::ConversationMeta topic(std::string id, std::string title, std::int64_t updated_at) {
  conversation::ConversationMeta meta;
  meta.id = std::move(id);
  meta.title = std::move(title);
  meta.updated_at = updated_at;
  return meta;
}

const std::string kResume =
    "（系统提示：用户希望**回到先前未完成的工作**。请根据下方挂起任务摘要与任务面板继续推进，不要重复已完成步骤，"
    "不要开启无关新任务。）";
const std::string kUnrelated =
    "（系统提示：用户本条消息与当前任务面板中的进行中的工作**无直接关系**。请**先直接回答用户当前问题**；不要擅自继续"
    "调用 read_file、list_dir、search_files 等工具推进旧任务。若用户想续做先前工作，会明确说「继续」「接着做」等。）";

void add_board_task(Session& session, std::string title) {
  tasks::TaskItem item;
  item.id = title;
  item.title = std::move(title);
  item.status = tasks::task_status::InProgress{};
  std::lock_guard lock(session.task_board->mu);
  session.task_board->tasks.push_back(std::move(item));
  session.task_board->active = true;
}

// A weak rule verdict asks the model once per message and state.
TEST(TurnIntent, TheSameMessageInTheSameStateIsClassifiedOnce) {
  http::testing::ScriptedHttpServer server;
  for (int i = 0; i < 3; ++i)
    server.push(http::testing::completion_reply(R"({"primary_intent":"consultation","confidence":0.9})"));
  Session session = session_classified_by(server, config::IntentClassifierMode::On);
  const auto first = classify_turn_intent_cached(session, "随便说点什么吧");
  EXPECT_EQ(first.primary_intent, UserIntent::Consultation);
  EXPECT_EQ(first.confidence, 0.9f);
  EXPECT_EQ(classify_turn_intent_cached(session, "随便说点什么吧"), first);
  EXPECT_EQ(server.requests().size(), 1u);
  session.work_phase = conversation::WorkSessionPhase::Detour;
  classify_turn_intent_cached(session, "随便说点什么吧");
  EXPECT_EQ(server.requests().size(), 2u);
  session.work_pin = conversation::WorkSessionPin{"重构", "拆分模块"};
  classify_turn_intent_cached(session, "随便说点什么吧");
  EXPECT_EQ(server.requests().size(), 3u);
  // The rule classification alone asks nobody.
  EXPECT_EQ(classify_turn_intent_with_board(session, "继续"), UserIntent::ResumeWork);
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(TurnIntent, TheModelSeesTheBoardAndTheWorkState) {
  http::testing::ScriptedHttpServer server;
  server.push(http::testing::completion_reply(R"({"primary_intent":"work_continue","confidence":0.9})"));
  Session session = session_classified_by(server, config::IntentClassifierMode::On);
  add_board_task(session, "部署");
  const auto context = intent_context(session);
  EXPECT_TRUE(context.has_active_tasks);
  EXPECT_THAT(context.task_summary, HasSubstr("部署"));
  // "继续" with open tasks but nothing set aside: `general` by the rules, replaced by the model.
  EXPECT_EQ(classify_turn_intent_cached(session, "继续").primary_intent, UserIntent::WorkContinue);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_THAT(server.requests()[0].body, HasSubstr("has_active_tasks=true"));
  EXPECT_THAT(server.requests()[0].body, HasSubstr("user_message=继续"));
}

TEST(TurnIntent, WithTheClassifierOffTheRulesDecide) {
  http::testing::ScriptedHttpServer server;
  Session session = session_classified_by(server, config::IntentClassifierMode::Off);
  const struct {
    const char* text;
    UserIntent intent;
    float confidence;
  } cases[] = {
      {"新话题：帮我查天气", UserIntent::ExplicitNewTopic, 0.98f},
      {"停一下", UserIntent::UrgentInterrupt, 0.9f},
      {"随便说点什么吧", UserIntent::General, 0.45f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto verdict = classify_turn_intent_cached(session, c.text);
    EXPECT_EQ(verdict.primary_intent, c.intent);
    EXPECT_EQ(verdict.confidence, c.confidence);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(IntentNote, FixedNotesAndTheGeneralCase) {
  Session session;
  session.current_user_text = "今天天气如何";
  EXPECT_FALSE(render_intent_note(UserIntent::ExplicitNewTopic, session));
  EXPECT_THAT(*render_intent_note(UserIntent::UrgentInterrupt, session), HasSubstr("**紧急打断**"));
  EXPECT_EQ(*render_intent_note(UserIntent::WorkContinue, session),
            "（系统提示：用户希望**继续推进当前工作**。请基于任务面板与上下文直接执行下一步，避免重复已完成内容。）");
  EXPECT_FALSE(render_intent_note(UserIntent::General, session));  // empty board: no note

  add_board_task(session, "部署");
  EXPECT_THAT(*render_intent_note(UserIntent::WorkContinue, session), HasSubstr("\n\n## 当前任务面板"));
  EXPECT_EQ(render_intent_note(UserIntent::General, session), kUnrelated);
  // The message the hint is about may be given: a work request relates to the board.
  EXPECT_FALSE(render_intent_note(UserIntent::General, session, "部署到哪了"));
  session.current_user_text = "部署到哪了";
  EXPECT_FALSE(render_intent_note(UserIntent::General, session));
  session.current_user_text = "   ";
  EXPECT_FALSE(render_intent_note(UserIntent::General, session));
}

TEST(IntentNote, ResumeWorkShowsTheSuspendedWorkOrTheBoardThenCandidateTopics) {
  Session session;
  session.conversation_id = "cur";
  session.current_user_text = "回到 Deploy";
  EXPECT_EQ(*render_intent_note(UserIntent::ResumeWork, session), kResume);

  session.conversations = {topic("cur", "回到 deploy", 0), topic("a", "无关", 0), topic("b", "deploy 脚本", 86400 * 2),
                           topic("c", "回到 deploy", 86400), topic("d", "  ", 5)};
  session.work_pin = conversation::WorkSessionPin{"部署", "还差回滚脚本"};
  EXPECT_EQ(*render_intent_note(UserIntent::ResumeWork, session),
            kResume + "\n\n## 挂起的工作：部署\n还差回滚脚本" +
                "\n\n## 候选历史话题\n若用户想继续的是其中某个话题，可调用 switch_topic(conversation_id) "
                "切回；更早的话题用 search_conversations 检索：\n"
                "- 「回到 deploy」（id: c，更新于 1970-01-02）\n"
                "- 「deploy 脚本」（id: b，更新于 1970-01-03）\n");
}

TEST(IntentNote, AtMostFiveCandidatesTiesByNewestUpdate) {
  Session session;
  session.current_user_text = "abc";
  for (int i = 0; i < 7; ++i)
    session.conversations.push_back(topic("t" + std::to_string(i), "a", i * 86400));
  const auto note = *render_intent_note(UserIntent::ResumeWork, session);
  EXPECT_EQ(std::count(note.begin(), note.end(), '\n'), 4 + 5);
  EXPECT_LT(note.find("id: t6"), note.find("id: t2"));
  EXPECT_EQ(note.find("id: t1"), std::string::npos);
}

TEST(SuspendedWork, ReleasingItResetsThePhaseAndLeavesANote) {
  Session session;
  session.work_phase = conversation::WorkSessionPhase::Detour;
  session.work_pin = conversation::WorkSessionPin{"部署", "x"};
  session.detour_started_at = 5;
  session.detour_turn_count = 3;
  release_suspended_work(session, "超时");
  EXPECT_EQ(session.work_phase, conversation::WorkSessionPhase::None);
  EXPECT_FALSE(session.work_pin);
  EXPECT_FALSE(session.detour_started_at);
  EXPECT_EQ(session.detour_turn_count, 0u);
  ASSERT_EQ(session.ui_messages().size(), 1u);
  EXPECT_EQ(session.ui_messages().back().text, "⏱ 挂起的工作已自动解除（超时）");
  EXPECT_EQ(session.ui_messages().back().role, chat::UiRole::System);
}

TEST(InboundPipeline, AUserMessageGetsItsIntentAndTheNoteFollowsIt) {
  Session session = testing::session_with(std::make_shared<testing::RecordingServices>());
  session.conversation_id = "c1";
  process_inbound_message(session, "什么是闭包", {}, 0);
  ASSERT_EQ(session.history().size(), 2u);
  EXPECT_EQ(message_plain_text(session.history()[0]), "什么是闭包");
  EXPECT_TRUE(is_system_injected_text(message_plain_text(session.history()[1])));
  EXPECT_EQ(session.context_state.turn_intent, UserIntent::Consultation);
  EXPECT_EQ(last_user_text(session.history()), "什么是闭包");

  process_inbound_message(session, "内部提示", {}, 2);  // internal messages are not classified
  EXPECT_EQ(session.history().size(), 3u);
}

// Two requests in one message: each part is labelled, in order, and their hints follow the
// message in one note.
TEST(InboundPipeline, ACompoundMessageIsLabelledPartByPart) {
  Session session = testing::session_with(std::make_shared<testing::RecordingServices>());
  session.conversation_id = "c1";
  process_inbound_message(session, "帮我修复登录页面的样式，顺便解释一下什么是闭包？", {}, 0);
  ASSERT_EQ(session.history().size(), 2u);
  EXPECT_EQ(message_plain_text(session.history()[0]), "帮我修复登录页面的样式，顺便解释一下什么是闭包？");
  EXPECT_EQ(message_plain_text(session.history()[1]), *render_intent_note(UserIntent::WorkContinue, session) + "\n" +
                                                          *render_intent_note(UserIntent::Consultation, session));
  EXPECT_EQ(session.context_state.turn_intent, UserIntent::Consultation);
}

// A message with files: the content is built from the stored files and the UI message lists
// them; when a file cannot be read the message goes as its plain text.
TEST(InboundPipeline, AttachmentsBecomeTheContentAndTheListingOfTheMessage) {
  zelt::testing::ScopedTempDir dir;
  const std::filesystem::path note = dir.path() / "attachment-0.txt";
  std::ofstream(note) << "milk";
  const struct {
    const char* name;
    std::filesystem::path path;
    nlohmann::json content;
  } cases[] = {
      {"a stored document", note,
       nlohmann::json::array({{{"type", "text"}, {"text", "看看"}},
                              {{"type", "text"}, {"text", "[附件 attachment-0.txt · 文档]\n```\nmilk\n```"}}})},
      {"a document that is gone", dir.path() / "gone.txt", "看看"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session = testing::session_with(std::make_shared<testing::RecordingServices>());
    session.conversation_id = "c1";
    const attachments::MessageAttachment file{c.path, c.path.filename().string(), attachments::AttachmentKind::Document};
    process_inbound_message(session, "看看", std::span(&file, 1), 2);
    ASSERT_FALSE(session.history().empty());
    EXPECT_EQ(session.history()[0].content, c.content);
  }
  Session session = testing::session_with(std::make_shared<testing::RecordingServices>());
  session.conversation_id = "c1";
  const attachments::MessageAttachment file{note, "attachment-0.txt", attachments::AttachmentKind::Document};
  process_inbound_message(session, "看看", std::span(&file, 1), 0);
  ASSERT_FALSE(session.ui_messages().empty());
  EXPECT_EQ(session.ui_messages()[0].text,
            "看看\n\n" + attachments::attachment_listing_text(std::span(&file, 1)));
}

TEST(IntentHint, OneUserMessageAtTheEndAndASharedHistoryKeepsItsLength) {
  Session session;
  session.mutable_history().push_back(chat::text_message("user", "hi"));
  // No hint for this kind: the history stays exactly as it was, its list not even copied.
  const auto before = session.conversation.api_messages;
  push_intent_hint(session, UserIntent::ExplicitNewTopic);
  EXPECT_EQ(session.conversation.api_messages, before);
  EXPECT_EQ(session.history().size(), 1u);

  const auto shared = session.conversation.api_messages;  // another holder of the same list
  push_intent_hint(session, UserIntent::UrgentInterrupt);
  EXPECT_EQ(shared->size(), 1u);
  ASSERT_EQ(session.history().size(), 2u);
  const chat::ChatMessage& hint = session.history().back();
  EXPECT_EQ(hint, chat::text_message("user", *render_intent_note(UserIntent::UrgentInterrupt, session)));
  EXPECT_FALSE(hint.tool_calls || hint.tool_call_id || hint.name || hint.reasoning_content);
}

}  // namespace
}  // namespace zelt::session
