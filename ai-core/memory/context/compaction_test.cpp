#include "memory/context/compaction.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/conversation_fts/archives.hpp"
#include "ai/conversation_fts/transcript_text.hpp"
#include "base/text_truncate.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "memory/summarize/summarize_testing.hpp"

namespace zelt::context {
namespace {

using http::testing::ScriptedHttpServer;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A conversation under compaction, with the session layer's hooks: notes starting "系统提示" are
// the system's own, and the repair only counts its calls.
struct Conversation {
  explicit Conversation(std::vector<chat::ChatMessage> list) : messages(std::move(list)) {}
  std::vector<chat::ChatMessage> messages;
  std::string summary;
  std::vector<conversation::SummaryChunk> chunks;
  std::uint64_t turns = 100;
  int sanitized = 0;

  CompactionHooks hooks() {
    return {[this](std::vector<chat::ChatMessage>&) { ++sanitized; },
            [](std::string_view text) { return text.starts_with("系统提示"); }};
  }
  void compact(const config::MemorySettings& settings, const CompactionRequest& request) {
    compact_context(CompactionCore{messages, summary, chunks, turns}, settings, request, hooks());
  }
};

// `pairs` user turns of one question and one answer, each message of `ideographs` characters.
std::vector<chat::ChatMessage> turns_of(std::size_t pairs, std::size_t ideographs) {
  std::vector<chat::ChatMessage> out;
  for (std::size_t i = 0; i < pairs; ++i) {
    out.push_back(chat::text_message("user", fmt::format("问{}", i) + repeat("问", ideographs)));
    out.push_back(chat::text_message("assistant", fmt::format("答{}", i) + repeat("答", ideographs)));
  }
  return out;
}

config::MemorySettings settings_with(std::size_t keep_recent_turns) {
  config::MemorySettings settings;
  settings.keep_recent_turns = keep_recent_turns;
  return settings;
}

CompactionRequest forced(std::size_t keep) {
  CompactionRequest request;
  request.force = true;
  request.explicit_keep = true;
  request.keep = keep;
  return request;
}

// The water mark on a 200000 window is 110000 and removal stops once the rest is at most 55000;
// without a window it is the configured 32000.
TEST(CompactContext, TheWaterMarkFollowsTheWindow) {
  // 20 messages of about 9900 tokens: about 198000 in all.
  Conversation big{turns_of(10, 6000)};
  CompactionRequest automatic;
  automatic.window = 200000;
  big.compact(settings_with(1), automatic);
  // 15 messages take the rest to 5 × 9905 ≤ 55000; the cut moves on to the next user message.
  ASSERT_EQ(big.chunks.size(), 1u);
  EXPECT_EQ(big.chunks[0].messages, 16u);
  ASSERT_EQ(big.messages.size(), 4u);
  EXPECT_EQ(*big.messages[0].content_text(), "问8" + repeat("问", 6000));
  EXPECT_LE(estimate_tokens(big.messages), 55000u);

  // About 79000 tokens: below 110000 with the window, above 32000 without one.
  Conversation middle{turns_of(4, 6000)};
  middle.compact(settings_with(1), automatic);
  EXPECT_TRUE(middle.chunks.empty());
  EXPECT_EQ(middle.messages.size(), 8u);
  automatic.window = 0;
  middle.compact(settings_with(1), automatic);
  // Half of 32000 would need seven messages gone; at least two messages stay.
  ASSERT_EQ(middle.chunks.size(), 1u);
  EXPECT_EQ(middle.messages.size(), 2u);
}

TEST(CompactContext, AutomaticCompactionWaitsForTheTurnCounterWhileForcedDoesNot) {
  auto settings = settings_with(1);
  settings.summarize_after_turns = 10;
  Conversation conversation{turns_of(10, 6000)};
  conversation.turns = 9;
  conversation.compact(settings, CompactionRequest{});
  EXPECT_EQ(conversation.messages.size(), 20u);
  conversation.compact(settings, forced(4));
  EXPECT_EQ(conversation.messages.size(), 4u);

  settings.enabled = false;
  Conversation off{turns_of(3, 10)};
  off.compact(settings, forced(2));
  EXPECT_EQ(off.messages.size(), 6u) << "memory off: nothing happens";
}

// The kept part starts with a real user message: a cut inside a turn moves on to the next user
// message, past system notes; at least two messages stay.
TEST(CompactContext, TheCutNeverSplitsAUserTurn) {
  auto call = chat::text_message("assistant", "");
  call.tool_calls = std::vector<chat::ToolCall>{{"c1", "function", {"read_file", "{}", {}}}};
  auto result = chat::text_message("tool", "内容");
  result.tool_call_id = "c1";
  Conversation conversation{std::vector<chat::ChatMessage>{chat::text_message("user", "第一问"), call, result, chat::text_message("assistant", "答一"),
                             chat::text_message("user", "第二问"), chat::text_message("user", "系统提示：注意"),
                             chat::text_message("assistant", "答二"), chat::text_message("user", "第三问"),
                             chat::text_message("assistant", "答三")}};
  // Keeping four would start at the system note inside the second turn.
  conversation.compact(settings_with(4), forced(4));
  ASSERT_EQ(conversation.messages.size(), 2u);
  EXPECT_EQ(*conversation.messages[0].content_text(), "第三问");

  // keep_recent_turns 0 with the automatic keep still keeps two messages.
  Conversation small{turns_of(3, 10)};
  CompactionRequest automatic_keep;
  automatic_keep.force = true;
  small.compact(settings_with(0), automatic_keep);
  EXPECT_EQ(small.messages.size(), 2u);
  EXPECT_GE(small.sanitized, 1);
}

TEST(CompactContext, TheSecondCompactionAppendsItsSummaryBehindTheSeparator) {
  Conversation conversation{turns_of(6, 10)};
  conversation.compact(settings_with(4), forced(8));
  ASSERT_FALSE(conversation.summary.empty());
  EXPECT_EQ(conversation.summary.find("--- "), std::string::npos);
  EXPECT_NE(conversation.summary.find("问0"), std::string::npos);
  const std::string first = conversation.summary;
  conversation.compact(settings_with(4), forced(4));
  ASSERT_TRUE(conversation.summary.starts_with(first + std::string(kCompactionSeparatorZh)));
  EXPECT_NE(conversation.summary.find("问2", first.size()), std::string::npos);
  ASSERT_EQ(conversation.chunks.size(), 2u);
  EXPECT_EQ(conversation.chunks[0].index, 1u);
  EXPECT_EQ(conversation.chunks[1].index, 2u);
  EXPECT_EQ(conversation.chunks[1].mode, "extractive");

  CompactionRequest english = forced(2);
  english.english = true;
  conversation.compact(settings_with(4), english);
  EXPECT_NE(conversation.summary.find(kCompactionSeparatorEn), std::string::npos);
}

TEST(CompactContext, TheRemovedTranscriptIsArchivedAndAFailedArchiveIsLoggedWithNoId) {
  Conversation conversation{turns_of(3, 10)};
  CompactionRequest request = forced(2);
  request.identity = ArchiveIdentity{"conv-arch", "assistant", std::nullopt, "归档"};
  conversation.compact(settings_with(4), request);
  ASSERT_EQ(conversation.chunks.size(), 1u);
  ASSERT_FALSE(conversation.chunks[0].archive_id.empty());
  const auto body = conversation_fts::read_archive_body(conversation.chunks[0].archive_id);
  ASSERT_TRUE(body);
  EXPECT_NE(body->find("问0"), std::string::npos);
  EXPECT_EQ(conversation.chunks[0].chars, base::count_chars(conversation_fts::render_transcript_text(turns_of(2, 10))));
  EXPECT_EQ(conversation.chunks[0].messages, 4u);

  // A file where the archive folder should be: nothing can be stored.
  const auto dir = conversation_fts::archives_dir();
  std::filesystem::rename(dir, dir.string() + ".moved");
  { std::ofstream(dir) << "x"; }
  config::testing::LogLines lines;
  Conversation failing{turns_of(3, 10)};
  failing.compact(settings_with(4), request);
  ASSERT_EQ(failing.chunks.size(), 1u);
  EXPECT_TRUE(failing.chunks[0].archive_id.empty());
  EXPECT_EQ(lines.count("压缩前对话归档失败"), 1u);
  std::filesystem::remove(dir);
  std::filesystem::rename(dir.string() + ".moved", dir);
}

// Enough removed text and a summary profile: the summary profile's answer replaces the rolling
// summary; below 8001 removed tokens no request is made.
TEST(CompactContext, AGenerativeSummaryReplacesTheRollingSummary) {
  ScriptedHttpServer server;
  server.push(memory::testing::reply("生成的摘要"));
  auto config = memory::testing::scripted_config(server);
  config.summarize_profile = "sum";
  CompactionRequest request = forced(2);
  request.config = config;

  Conversation small{turns_of(3, 10)};
  small.summary = "旧摘要";
  small.compact(settings_with(4), request);
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_EQ(small.chunks.back().mode, "extractive");

  Conversation big{turns_of(3, 6000)};
  big.summary = "旧摘要";
  big.compact(settings_with(4), request);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(big.summary, "生成的摘要");
  EXPECT_EQ(big.chunks.back().mode, "generative");
}

TEST(RecordSummaryChunk, The201stChunkPushesOutTheOldestAndTheIndexKeepsCounting) {
  std::vector<conversation::SummaryChunk> chunks;
  for (int i = 0; i < 201; ++i) record_summary_chunk(chunks, std::nullopt, 1, 10, "extractive", 1700000000);
  ASSERT_EQ(chunks.size(), 200u);
  EXPECT_EQ(chunks.front().index, 2u);
  EXPECT_EQ(chunks.back().index, 201u);
  EXPECT_EQ(chunks.back().at, 1700000000u);
}

}  // namespace
}  // namespace zelt::context
