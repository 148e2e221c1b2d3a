#include "ai/session/context_relief.hpp"

#include <gtest/gtest.h>

#include "ai/config/api_profile.hpp"
#include "ai/config/log_lines_testing.hpp"
#include "ai/session/context_budget.hpp"
#include "ai/session/context_testing.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "base/text_truncate.hpp"

namespace zelt::session {
namespace {

using testing::RecordingMemory;

chat::ChatMessage call(std::string id) {
  auto m = chat::text_message("assistant", "");
  m.tool_calls = std::vector<chat::ToolCall>{{id, "function", {"read_file", "{}", {}}}};
  return m;
}
chat::ChatMessage result(std::string id, std::size_t chars, char fill = 'r') {
  auto m = chat::text_message("tool", std::string(chars, fill));
  m.tool_call_id = std::move(id);
  m.name = "read_file";
  return m;
}

struct ReliefFixture : ::testing::Test {
  Session session;
  std::shared_ptr<RecordingMemory> memory = std::make_shared<RecordingMemory>();

  void SetUp() override {
    session.services = memory;
    session.conversation_id = "relief";
    session.config.enabled = true;
    session.config.prompt_language = config::PromptLanguage::Zh;
    auto profile = config::new_api_profile("a", "a");
    profile.base_url = "https://api.example.test/v1";
    profile.api_key = "sk-test";
    profile.model = "gpt-4o-mini";
    profile.context_window_tokens = 200000;
    session.config.api_profiles = {profile};
    session.context_state.fixed_prompt_tokens = 4096;
  }
  // A user turn with one tool call whose result has `chars` characters, and the answer.
  void turn(std::string question, std::size_t chars) {
    auto& h = session.mutable_history();
    const std::string id = "c" + std::to_string(h.size());
    h.push_back(chat::text_message("user", std::move(question)));
    h.push_back(call(id));
    h.push_back(result(id, chars));
    h.push_back(chat::text_message("assistant", "好的"));
  }
  std::uint32_t estimate() const { return static_cast<std::uint32_t>(estimate_tokens(session.history())); }
  const std::string& text(std::size_t i) const { return *session.history()[i].content_text(); }
};

TEST_F(ReliefFixture, OldToolResultsOver800CharactersAreSpilledOnceAndTheTargetStopsThePass) {
  turn("q1", 801);
  turn("q2", 800);
  for (int i = 3; i <= 6; ++i) turn("q" + std::to_string(i), 10);
  const auto entry = estimate();
  // A target at or above the estimate changes nothing.
  EXPECT_EQ(relieve_context_pressure(session, entry), 0u);
  EXPECT_TRUE(memory->spilled_lengths.empty());

  const auto freed = relieve_context_pressure(session, entry - 1);
  EXPECT_EQ(memory->spilled_lengths, std::vector<std::size_t>{801});
  EXPECT_EQ(text(2), "[tool result spilled · memory_id=7]");
  EXPECT_EQ(text(6), std::string(800, 'r'));
  EXPECT_EQ(freed, entry - estimate());
  EXPECT_GT(freed, 0u);
  // Already spilled: never spilled again.
  relieve_context_pressure(session, estimate() - 1);
  EXPECT_EQ(memory->spilled_lengths.size(), 1u);
}

TEST_F(ReliefFixture, StageOneCutsOutsideTheWindowTierByTierAndStopsAtTheHardLine) {
  session.config.memory.enabled = false;
  turn("q1", 20000);
  turn("q2", 20000);
  for (int i = 3; i <= 6; ++i) turn("q" + std::to_string(i), 20000);
  // Four user turns are protected: the window starts at the third turn (index 8).
  ASSERT_EQ(protected_window_start(session), 8u);
  config::testing::LogLines lines;
  relieve_context_pressure(session, 1);
  EXPECT_EQ(lines.count("① 度量（12000 档 · 阶段 1）"), 1u);
  EXPECT_EQ(lines.count("① 度量（4000 档 · 阶段 1）"), 1u);
  EXPECT_EQ(lines.count("① 度量（2000 档 · 阶段 1）"), 1u);
  EXPECT_EQ(lines.count("① 度量（1000 档 · 阶段 1）"), 1u);
  EXPECT_EQ(lines.count("启动阶段 2（允许动最近 4 轮）"), 1u);
  EXPECT_EQ(lines.count("未超硬线"), 1u);
  EXPECT_EQ(lines.count("阶段 2）"), 0u);
  // Each tier cuts what the one before left: the last marker reports the 2000 of the tier before.
  EXPECT_EQ(base::count_chars(text(2)), 1000u + base::count_chars(context::truncation_marker(1000, 2000, false)));
  EXPECT_EQ(text(10), std::string(20000, 'r')) << "the protected window is left alone";
  EXPECT_EQ(session.history().size(), 24u);
}

TEST_F(ReliefFixture, BelowTheHardLineStageTwoCutsInsideTheWindowAndTheHardDropEndsThePass) {
  session.config.memory.enabled = false;
  session.config.memory.context_hard_tokens = 1;  // the hard line is 0: always passed
  turn("q1", 20000);
  turn("q2", 20000);
  turn("q3", 20000);
  config::testing::LogLines lines;
  const auto entry = estimate();
  const auto freed = relieve_context_pressure(session, 0);
  EXPECT_EQ(lines.count("① 度量（12000 档 · 阶段 2）"), 1u);
  EXPECT_EQ(lines.count("含保护窗（阶段 2：最近 N 轮也裁）"), 4u);
  EXPECT_EQ(lines.count("硬丢弃早期对话 7 条消息"), 1u);
  EXPECT_EQ(freed, entry - estimate());
  // The note, the plain reply before the last user message, and the last turn with its result
  // cut to 1000.
  ASSERT_EQ(session.history().size(), 6u);
  EXPECT_EQ(text(0), kDroppedHistoryNoteZh);
  EXPECT_EQ(text(1), "好的");
  EXPECT_EQ(text(2), "q3");
  EXPECT_EQ(base::count_chars(text(4)), 1000u + base::count_chars(context::truncation_marker(1000, 2000, false)));
  EXPECT_EQ(session.ui_messages().back().text, "⚠️ 上下文过长，早期对话（7 条消息）已裁剪并摘要保存");
  EXPECT_FALSE(session.conversation.rolling_summary.empty());
  // Memory off: no spill, no compaction ladder, no distillation.
  EXPECT_TRUE(memory->spilled_lengths.empty());
  EXPECT_TRUE(session.conversation.summary_chunks.empty());
  EXPECT_EQ(memory->distillations, 0u);
}

TEST_F(ReliefFixture, OldReasoningIsShortenedBeforeTheSecondLastUserMessage) {
  session.config.memory.enabled = false;
  session.config.memory.context_hard_tokens = 1;
  auto& h = session.mutable_history();
  auto reasoned = [](std::string text) {
    auto m = chat::text_message("assistant", std::move(text));
    m.reasoning_content = std::string(500, 'x');
    return m;
  };
  h = {chat::text_message("user", "q1"), reasoned("a1"), chat::text_message("user", "q2"), reasoned("a2"),
       chat::text_message("user", "q3"), reasoned("a3")};
  // A target just below the estimate that the trim of one reasoning text reaches.
  relieve_context_pressure(session, estimate() - 1);
  EXPECT_EQ(*session.history()[1].reasoning_content, std::string(400, 'x') + "…");
  EXPECT_EQ(*session.history()[3].reasoning_content, std::string(500, 'x'));
  EXPECT_EQ(session.history().size(), 6u) << "the target was reached before the hard drop";
}

TEST_F(ReliefFixture, TheHardDropKeepsThePlainReplyAndInsertsItsNoteOnce) {
  auto& h = session.mutable_history();
  h = {chat::text_message("user", "q1"), chat::text_message("assistant", "a1"), chat::text_message("user", "q2"),
       chat::text_message("assistant", "a2"), chat::text_message("user", "q3")};
  summarize_dropped_history(session, current_conversation_entry(session));
  ASSERT_EQ(session.history().size(), 3u);
  EXPECT_EQ(text(0), kDroppedHistoryNoteZh);
  EXPECT_EQ(text(1), "a2");
  EXPECT_EQ(text(2), "q3");
  EXPECT_EQ(memory->distillations, 1u);
  // Again: nothing before the cut but the note and the reply; the note is not added twice.
  session.mutable_history().push_back(chat::text_message("assistant", "a3"));
  session.mutable_history().push_back(chat::text_message("user", "q4"));
  summarize_dropped_history(session, current_conversation_entry(session));
  ASSERT_EQ(session.history().size(), 3u);
  EXPECT_EQ(text(0), kDroppedHistoryNoteZh);
  EXPECT_EQ(text(1), "a3");

  Session lone;
  lone.mutable_history().push_back(chat::text_message("user", "only"));
  summarize_dropped_history(lone, current_conversation_entry(lone));
  EXPECT_EQ(lone.history().size(), 1u);
}

// With memory on and the stages exhausted, forced compaction keeps 8 and then 4 messages, each
// leaving a summary chunk, before the reasoning trim and the hard drop.
TEST_F(ReliefFixture, TheCompactionLadderKeepsEightThenFourMessages) {
  session.config.memory.context_hard_tokens = 1;
  for (int i = 1; i <= 6; ++i) turn("q" + std::to_string(i), 10);
  relieve_context_pressure(session, 1);
  const auto& chunks = session.conversation.summary_chunks;
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].messages, 16u);
  EXPECT_EQ(chunks[1].messages, 4u);
  EXPECT_FALSE(chunks[0].archive_id.empty()) << "archived under the conversation";
  EXPECT_FALSE(session.conversation.rolling_summary.empty());
  // The last turn is left whole: the hard drop finds nothing before its user message.
  ASSERT_EQ(session.history().size(), 4u);
  EXPECT_EQ(text(0), "q6");
}

TEST_F(ReliefFixture, TheProtectedWindowIsTheLast20MessagesAtMostAndTheLastTurns) {
  auto& h = session.mutable_history();
  h.push_back(chat::text_message("user", "q1"));
  for (int i = 0; i < 13; ++i) h.push_back(chat::text_message("assistant", "a"));
  h.push_back(chat::text_message("user", "q2"));
  for (int i = 0; i < 15; ++i) h.push_back(chat::text_message("assistant", "b"));
  // 30 messages, two real user messages, four turns kept: the window starts 20 before the end.
  EXPECT_EQ(protected_window_start(session), 10u);
  session.config.memory.keep_recent_turns = 1;
  EXPECT_EQ(protected_window_start(session), 14u);
  session.mutable_history().resize(12);
  session.config.memory.keep_recent_turns = 4;
  EXPECT_EQ(protected_window_start(session), 0u) << "short and few turns: everything is protected";
}

TEST(CompactionKeepLadder, HalvesDownToFour) {
  const struct {
    std::size_t turns;
    std::vector<std::size_t> ladder;
  } cases[] = {{4, {8, 4}}, {10, {20, 10, 4}}, {1, {2}}, {2, {4}}, {0, {2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.turns);
    EXPECT_EQ(compaction_keep_ladder(c.turns), c.ladder);
  }
}

}  // namespace
}  // namespace zelt::session
