#include "ai/session/turn_intent.hpp"

#include <filesystem>
#include <fstream>
#include <span>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/attachments/attachments.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_testing.hpp"
#include "ai/tasks/task_board.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

using ::testing::HasSubstr;

// Installs `classifiers` for the test and puts the stand-ins back afterwards.
struct ScopedClassifiers {
  explicit ScopedClassifiers(IntentClassifiers classifiers) { install_intent_classifiers(std::move(classifiers)); }
  ~ScopedClassifiers() { install_intent_classifiers({}); }
};

IntentClassifiers with_rules(decltype(IntentClassifiers::rules) rules) {
  IntentClassifiers classifiers;
  classifiers.rules = std::move(rules);
  return classifiers;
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

TEST(TurnIntent, TheSameMessageInTheSameStateIsClassifiedOnce) {
  int calls = 0;
  ScopedClassifiers installed(with_rules([&](std::string_view, const IntentContext&) {
    ++calls;
    return IntentClassification{TurnIntent::Consultation, 0.9f};
  }));
  Session session;
  EXPECT_EQ(classify_turn_intent_cached(session, "什么是 RAII").intent, TurnIntent::Consultation);
  EXPECT_EQ(classify_turn_intent_cached(session, "什么是 RAII").intent, TurnIntent::Consultation);
  EXPECT_EQ(calls, 1);
  session.work_phase = conversation::WorkSessionPhase::Detour;
  classify_turn_intent_cached(session, "什么是 RAII");
  EXPECT_EQ(calls, 2);
  session.work_pin = conversation::WorkSessionPin{"重构", "拆分模块"};
  classify_turn_intent_cached(session, "什么是 RAII");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(classify_turn_intent_with_board(session, "x"), TurnIntent::Consultation);
  EXPECT_EQ(calls, 4);
}

TEST(TurnIntent, TheCombinedClassifierGetsTheRuleResultAndTheContext) {
  std::optional<IntentContext> seen;
  auto classifiers =
      with_rules([](std::string_view, const IntentContext&) { return IntentClassification{TurnIntent::General, 0.2f}; });
  classifiers.combined = [&](Session&, std::string_view, const IntentContext& context, IntentClassification rule) {
    seen = context;
    EXPECT_EQ(rule.intent, TurnIntent::General);
    return IntentClassification{TurnIntent::WorkContinue, 0.8f};
  };
  ScopedClassifiers installed(std::move(classifiers));
  Session session;
  add_board_task(session, "部署");
  EXPECT_EQ(classify_turn_intent_cached(session, "继续").intent, TurnIntent::WorkContinue);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->has_active_work);
  EXPECT_THAT(seen->board_notice, HasSubstr("部署"));
}

TEST(TurnIntent, WithoutTheClassifiersEveryMessageIsGeneralWithALowConfidence) {
  Session session;
  const auto result = classify_turn_intent_cached(session, "停下！");
  EXPECT_EQ(result.intent, TurnIntent::General);
  EXPECT_EQ(result.confidence, kFallbackIntentConfidence);
}

TEST(IntentNote, FixedNotesAndTheGeneralCase) {
  Session session;
  session.current_user_text = "今天天气如何";
  EXPECT_FALSE(render_intent_note(TurnIntent::ExplicitNewTopic, session));
  EXPECT_THAT(*render_intent_note(TurnIntent::UrgentInterrupt, session), HasSubstr("**紧急打断**"));
  EXPECT_EQ(*render_intent_note(TurnIntent::WorkContinue, session),
            "（系统提示：用户希望**继续推进当前工作**。请基于任务面板与上下文直接执行下一步，避免重复已完成内容。）");
  EXPECT_FALSE(render_intent_note(TurnIntent::General, session));  // empty board: no note

  add_board_task(session, "部署");
  EXPECT_THAT(*render_intent_note(TurnIntent::WorkContinue, session), HasSubstr("\n\n## 当前任务面板"));
  EXPECT_FALSE(render_intent_note(TurnIntent::General, session));  // no relatedness test: nothing made up
  IntentClassifiers relatedness;
  relatedness.related_to_active_work = [](std::string_view text, const IntentContext&) {
    return text.find("部署") != std::string_view::npos;
  };
  ScopedClassifiers installed(std::move(relatedness));
  EXPECT_EQ(render_intent_note(TurnIntent::General, session), kUnrelated);
  session.current_user_text = "部署到哪了";
  EXPECT_FALSE(render_intent_note(TurnIntent::General, session));
  session.current_user_text = "   ";
  EXPECT_FALSE(render_intent_note(TurnIntent::General, session));
}

TEST(IntentNote, ResumeWorkShowsTheSuspendedWorkOrTheBoardThenCandidateTopics) {
  Session session;
  session.conversation_id = "cur";
  session.current_user_text = "回到 Deploy";
  EXPECT_EQ(*render_intent_note(TurnIntent::ResumeWork, session), kResume);

  session.conversations = {topic("cur", "回到 deploy", 0), topic("a", "无关", 0), topic("b", "deploy 脚本", 86400 * 2),
                           topic("c", "回到 deploy", 86400), topic("d", "  ", 5)};
  session.work_pin = conversation::WorkSessionPin{"部署", "还差回滚脚本"};
  EXPECT_EQ(*render_intent_note(TurnIntent::ResumeWork, session),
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
  const auto note = *render_intent_note(TurnIntent::ResumeWork, session);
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
  ScopedClassifiers installed(with_rules(
      [](std::string_view, const IntentContext&) { return IntentClassification{TurnIntent::Consultation, 1}; }));
  Session session = testing::session_with(std::make_shared<testing::RecordingServices>());
  session.conversation_id = "c1";
  process_inbound_message(session, "什么是闭包", {}, 0);
  ASSERT_EQ(session.history().size(), 2u);
  EXPECT_EQ(message_plain_text(session.history()[0]), "什么是闭包");
  EXPECT_TRUE(is_system_injected_text(message_plain_text(session.history()[1])));
  EXPECT_EQ(session.context_state.turn_intent, TurnIntent::Consultation);
  EXPECT_EQ(last_user_text(session.history()), "什么是闭包");

  process_inbound_message(session, "内部提示", {}, 2);  // internal messages are not classified
  EXPECT_EQ(session.history().size(), 3u);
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
  push_intent_hint(session, TurnIntent::ExplicitNewTopic);
  EXPECT_EQ(session.conversation.api_messages, before);
  EXPECT_EQ(session.history().size(), 1u);

  const auto shared = session.conversation.api_messages;  // another holder of the same list
  push_intent_hint(session, TurnIntent::UrgentInterrupt);
  EXPECT_EQ(shared->size(), 1u);
  ASSERT_EQ(session.history().size(), 2u);
  const chat::ChatMessage& hint = session.history().back();
  EXPECT_EQ(hint, chat::text_message("user", *render_intent_note(TurnIntent::UrgentInterrupt, session)));
  EXPECT_FALSE(hint.tool_calls || hint.tool_call_id || hint.name || hint.reasoning_content);
}

}  // namespace
}  // namespace zelt::session
