// The distillation of compacted messages and of corrections into notes of the real local store,
// asked of a scripted loopback provider.
#include "memory/summarize/distill.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/log_lines_testing.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"
#include "memory/summarize/summarize_testing.hpp"

namespace zelt::memory {
namespace {

using nlohmann::json;
using testing::message;

class DistillTest : public ::testing::Test {
 protected:
  // The notes of one type of the test's own agent (each test has its own, the store is shared).
  std::vector<memory_store::NoteEntry> notes(std::string_view type) {
    auto backend = open_memory_backend_from_config(config);
    EXPECT_TRUE(backend);
    if (!backend) return {};
    auto found = memory_notes_by_type(*backend, type, agent(), 50, config.project_root);
    EXPECT_TRUE(found) << found.error().message;
    if (!found) return {};
    std::sort(found->begin(), found->end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return *found;
  }
  std::string agent() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  http::testing::ScriptedHttpServer server;
  config::AiConfig config = testing::scripted_config(server);
  config::testing::LogLines log;
  const std::vector<chat::ChatMessage> messages = {message("user", "fix the parser"),
                                                   message("assistant", "done")};
};

TEST_F(DistillTest, ThePromptsInBothLanguages) {
  std::vector<chat::ChatMessage> many;
  for (int i = 1; i <= 70; ++i) many.push_back(message("user", fmt::format("m{}", i)));
  many.push_back(message("assistant", "⏳ waiting"));
  many.push_back(message("assistant", std::string(450, 'x')));
  std::string transcript;
  for (int i = 13; i <= 70; ++i) transcript += fmt::format("[user]: m{}\n", i);
  transcript += "[assistant]: " + std::string(400, 'x') + "\n";
  EXPECT_EQ(distill_compaction_prompt(many, false),
            transcript +
                "\n\n---\n请把以上被移出上下文的旧对话提炼成 JSON（不要调用工具、不要解释）：\n"
                "{\"conclusions\": \"已完成的工作结论（2-4 句）\", \"facts\": [\"可长期复用的关键事实/约定/决策\"], "
                "\"todos\": [\"未完成的事项\"]}\n只输出 JSON。");
  EXPECT_EQ(distill_compaction_prompt(messages, true),
            "[user]: fix the parser\n[assistant]: done\n\n\n---\nDistill the old conversation above (being removed "
            "from context) into JSON (no tools, no commentary):\n{\"conclusions\": \"What was accomplished (2-4 "
            "sentences)\", \"facts\": [\"Reusable key facts/conventions/decisions\"], \"todos\": [\"Unfinished "
            "items\"]}\nOutput JSON only.");

  // Lessons: the last 12 messages with text, status lines kept, 300 characters each.
  std::vector<chat::ChatMessage> stretch;
  for (int i = 1; i <= 14; ++i) stretch.push_back(message("user", fmt::format("s{}", i)));
  stretch.push_back(message("assistant", "⏳ x"));
  stretch.push_back(message("assistant", std::string(301, 'y')));
  const std::vector<std::string> corrections = {"不要改测试", "use tabs"};
  std::string lines;
  for (int i = 5; i <= 14; ++i) lines += fmt::format("[user]: s{}\n", i);
  lines += "[assistant]: ⏳ x\n[assistant]: " + std::string(300, 'y') + "\n";
  EXPECT_EQ(lesson_prompt(corrections, stretch, true),
            lines +
                "\n\n## This turn's user corrections/rejections\n- 不要改测试\n- use tabs\n\n---\nDistill into at "
                "most 3 lessons (one sentence each, future-facing: what the AI should avoid next time).If the "
                "records aren't worth remembering long-term, output an empty array.Output JSON only: "
                "{\"lessons\": [\"...\"]}");
  EXPECT_EQ(lesson_prompt(corrections, {}, false),
            "\n\n## 本轮用户纠偏/拒绝记录\n- 不要改测试\n- use tabs\n\n---\n请提炼成不超过 3 条「教训」（每条一句话，面向未来："
            "AI 下次应如何避免重犯）。若这些记录不值得长期记住（如一次性操作），输出空数组。只输出 JSON：{\"lessons\": [\"...\"]}");
}

TEST_F(DistillTest, TheReplyReaders) {
  const auto read = read_distilled_compaction(
      "Here is the JSON:\n```json\n{\"conclusions\": \"  done  \", \"facts\": [\"a\", 3, \"  \", \" b \"], "
      "\"todos\": {\"x\": 1}}\n```");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->conclusions, "done");
  EXPECT_EQ(read->facts, (std::vector<std::string>{"a", " b "}));
  EXPECT_TRUE(read->todos.empty());
  EXPECT_EQ(read_distilled_compaction("no object"), std::nullopt);
  EXPECT_EQ(read_distilled_compaction("{not json}"), std::nullopt);
  EXPECT_TRUE(read_distilled_compaction("{\"conclusions\": 5}")->empty());
  EXPECT_EQ(read_lessons("{\"lessons\": [\"x\", null, \"\"]}"), (std::vector<std::string>{"x"}));
}

TEST_F(DistillTest, ConclusionsFactsAndTodosBecomeNotes) {
  config.project_root = "/work/proj";
  server.push(testing::reply(
      "Sure.\n{\"conclusions\": \" Parser fixed. \", \"facts\": [\"f1\", \"f2\", \"f3\", \"f4\", \"f5\", \"f6\", "
      "\"f7\"], \"todos\": [\"t1\", \"t2\", \"t3\"]}\n```"));
  distill_compaction_to_memory(config, agent(), messages, false);
  const auto facts = notes("fact");
  ASSERT_EQ(facts.size(), 6u);
  EXPECT_EQ(facts[0].summary, "话题压缩摘要");
  EXPECT_EQ(facts[0].detail, "Parser fixed.\n\n## 未完成待办\n- t1\n- t2\n- t3\n");
  for (std::size_t i = 1; i < facts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(facts[i].summary, fmt::format("f{}", i));
    EXPECT_EQ(facts[i].detail, "");
  }
  for (const auto& note : facts) {
    EXPECT_DOUBLE_EQ(note.importance, 0.5);
    EXPECT_EQ(note.scope, "project");
    EXPECT_EQ(note.project_root, "/work/proj");
  }
  EXPECT_EQ(log.count("[INFO ] [memory.extract] LLM 提取式压缩完成：结论+事实已沉淀入记忆库"), 1u);
  const json body = json::parse(server.requests().at(0).body);
  EXPECT_FALSE(body.contains("tools"));
  EXPECT_EQ(body.at("messages").size(), 1u);
}

TEST_F(DistillTest, OnlyFactsInEnglishWithoutProjectRoot) {
  server.push(testing::reply("{\"conclusions\": \"\", \"facts\": [\"uses tabs\", \"ships on Fridays\"]}"));
  distill_compaction_to_memory(config, agent(), messages, true);
  const auto facts = notes("fact");
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[0].summary, "Topic compression summary");
  EXPECT_EQ(facts[0].detail, "");
  EXPECT_EQ(facts[1].summary, "uses tabs");
  EXPECT_EQ(facts[2].summary, "ships on Fridays");
  for (const auto& note : facts) {
    EXPECT_EQ(note.scope, "general");
    EXPECT_EQ(note.project_root, std::nullopt);
  }
}

TEST_F(DistillTest, NothingStoredForFailuresAndUnusableReplies) {
  config::AiConfig off = config;
  off.enabled = false;
  distill_compaction_to_memory(off, agent(), messages, false);
  distill_compaction_to_memory(config, agent(), {}, false);
  distill_compaction_to_memory(config, agent(), std::vector{message("user", "🔧 ls")}, false);
  EXPECT_TRUE(server.requests().empty());

  server.push(testing::failure());
  distill_compaction_to_memory(config, agent(), messages, false);
  EXPECT_EQ(log.count("[WARN ] [memory.extract] 提取失败: "), 1u);
  for (const char* unusable : {"no json here", "{\"conclusions\": \"  \", \"facts\": [], \"todos\": [1]}"}) {
    SCOPED_TRACE(unusable);
    server.push(testing::reply(unusable));
    distill_compaction_to_memory(config, agent(), messages, false);
  }
  EXPECT_TRUE(notes("fact").empty());
  EXPECT_EQ(log.count("[memory.extract]"), 1u);
}

TEST_F(DistillTest, FailedWritesAreLoggedAndTheRunStillEnds) {
  // A remote memory API that refuses every write.
  http::testing::ScriptedHttpServer memory_api;
  config.memory.store_backend = config::MemoryStoreBackend::ZeltAgent;
  config.memory.remote_base_url = memory_api.url();
  config.memory.remote_admin_token = "tok";
  for (int i = 0; i < 3; ++i)
    memory_api.push(http::testing::ScriptedResponse::json(500, R"({"error":"disk full"})"));
  server.push(testing::reply("{\"conclusions\": \"c\", \"facts\": [\"f1\", \"f2\"]}"));
  distill_compaction_to_memory(config, agent(), messages, false);
  EXPECT_EQ(memory_api.requests().size(), 3u);
  EXPECT_EQ(log.count("[WARN ] [memory.extract] 结论写入失败: "), 1u);
  EXPECT_GE(log.count("[WARN ] [memory.extract] 关键事实写入失败: "), 1u);
  EXPECT_EQ(log.count("[INFO ] [memory.extract] LLM 提取式压缩完成：结论+事实已沉淀入记忆库"), 1u);

  for (int i = 0; i < 3; ++i)
    memory_api.push(http::testing::ScriptedResponse::json(500, R"({"error":"disk full"})"));
  server.push(testing::reply("{\"lessons\": [\"l1\"]}"));
  const std::vector<std::string> corrections = {"no"};
  extract_lessons_to_notes(config, agent(), corrections, messages, false);
  EXPECT_EQ(log.count("[WARN ] [memory.lesson] 教训写入失败: "), 1u);
  EXPECT_EQ(log.count("[INFO ] [memory.lesson] 纠错沉淀：1 条教训已写入记忆库"), 1u);
  // Nothing to store: the remote API hears nothing.
  const std::size_t heard = memory_api.requests().size();
  server.push(testing::reply("{\"lessons\": []}"));
  extract_lessons_to_notes(config, agent(), corrections, messages, false);
  EXPECT_EQ(memory_api.requests().size(), heard);
}

TEST_F(DistillTest, LessonsBecomeAtMostThreeNotes) {
  config.enabled = false;  // lessons do not ask whether the AI is on
  const std::vector<std::string> corrections = {"别删注释"};
  server.push(testing::reply("{\"lessons\": [\" l1 \", \"l2\", \"l3\", \"l4\", \"l5\"]}"));
  extract_lessons_to_notes(config, agent(), corrections, messages, false);
  const auto lessons = notes("lesson");
  ASSERT_EQ(lessons.size(), 3u);
  for (std::size_t i = 0; i < lessons.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lessons[i].summary, fmt::format("l{}", i + 1));
    EXPECT_EQ(lessons[i].detail, "");
    EXPECT_DOUBLE_EQ(lessons[i].importance, 0.8);
    EXPECT_EQ(lessons[i].scope, "general");
  }
  EXPECT_EQ(log.count("[INFO ] [memory.lesson] 纠错沉淀：3 条教训已写入记忆库"), 1u);
}

TEST_F(DistillTest, NoLessonsNoNotesAndNoLogLine) {
  extract_lessons_to_notes(config, agent(), {}, messages, false);
  EXPECT_TRUE(server.requests().empty());
  const std::vector<std::string> corrections = {"wrong file"};
  for (const char* unusable : {"{\"lessons\": []}", "", "{\"lessons\": [\"  \"]}"}) {
    SCOPED_TRACE(unusable);
    server.push(testing::reply(unusable));
    extract_lessons_to_notes(config, agent(), corrections, messages, false);
  }
  server.push(testing::failure());
  extract_lessons_to_notes(config, agent(), corrections, messages, false);
  EXPECT_EQ(log.count("[WARN ] [memory.lesson] 教训提炼失败: "), 1u);
  EXPECT_EQ(log.count("[memory.lesson]"), 1u);
  EXPECT_TRUE(notes("lesson").empty());
}

}  // namespace
}  // namespace zelt::memory
