// What a finished turn leaves in memory, against the real local store of the test binary's data
// directory (each test writes under an agent of its own).
#include "memory/summarize/turn_memory_capture.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"
#include "memory/write_count.hpp"
#include "base/text_truncate.hpp"

namespace zelt::memory {
namespace {

using Candidates = std::vector<std::string>;

std::string capture_agent() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// A reply of `lines` joined by line feeds, padded with a neutral line to make the exchange long.
std::string capture_reply(const std::vector<std::string>& lines) {
  std::string reply;
  for (const std::string& line : lines) reply += line + "\n";
  return reply + "以上是本轮的全部内容，后面还有一些补充说明，用来让这一段回复足够长，方便判断是否值得记住，谢谢阅读。" +
         std::string(120, '.');
}

class TurnMemoryCapture : public ::testing::Test {
 protected:
  TurnMemoryCapture() {
    job.config = config::default_ai_config();
    job.agent_id = capture_agent();
    job.user_message = "帮我把数据库的事情处理一下";
  }

  std::vector<memory_store::NoteEntry> capture_notes() {
    auto backend = open_memory_backend_from_config(job.config);
    EXPECT_TRUE(backend);
    if (!backend) return {};
    std::vector<memory_store::NoteEntry> all;
    for (const char* type : {"fact", "pitfall", "decision", "convention", "config", "goal", "workflow"}) {
      auto found = memory_notes_by_type(*backend, type, job.agent_id, 50, std::nullopt);
      if (found) all.insert(all.end(), found->begin(), found->end());
    }
    return all;
  }

  std::size_t knowledge_with(std::string_view text) {
    auto backend = open_memory_backend_from_config(job.config);
    if (!backend) return 0;
    auto found = memory_list_knowledge(*backend, 1000, 0);
    if (!found) return 0;
    return static_cast<std::size_t>(
        std::count_if(found->begin(), found->end(), [&](const auto& k) { return k.summary == text; }));
  }

  MemoryCaptureJob job;
  config::testing::LogLines log;
};

TEST(TurnMemoryCandidates, StatementsOfChangeLineByLine) {
  const struct {
    std::string text;
    Candidates candidates;
  } cases[] = {
      {"Assistant: 我们已经把数据库迁移到 PostgreSQL 16 了", {"我们已经把数据库迁移到 PostgreSQL 16 了"}},
      {"User:User:Assistant:  we switched to pnpm for installs\r\n", {"we switched to pnpm for installs"}},
      {"我们是否应该改成 MySQL？", {}},          // a question
      {"How do we switched to X", {}},            // "how " is a question marker
      {"改成 X 吧", {}},                           // under 8 characters
      {"the weather is nice today", {}},          // no change word
      {"登录页的问题已修复完成\n登录页的问题已修复完成", {"登录页的问题已修复完成"}},
      {"默认端口改为 " + std::string(120, '9'), {"默认端口改为 " + std::string(93, '9')}},  // 100 characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(extract_memory_candidates(c.text), c.candidates);
  }
  std::string six;
  for (int i = 1; i <= 6; ++i) six += "第 " + std::to_string(i) + " 个模块已上线运行\n";
  EXPECT_EQ(extract_memory_candidates(six).size(), 5u);
}

TEST(TurnMemoryCandidates, NoteTypesByTheFirstTableWithAHit) {
  const struct {
    const char* candidate;
    const char* type;
  } cases[] = {
      {"踩过这个坑，最后决定改用 uv", "pitfall"},  // the table order decides
      {"We decided to drop the cache", "decision"},
      {"接口一律用 snake_case 命名", "convention"},
      {"服务端口改为 8081", "config"},
      {"先…再 的发布流程已确认", "workflow"},
      {"数据库迁移到 PostgreSQL 16", "fact"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.candidate);
    EXPECT_EQ(memory_note_type(c.candidate), c.type);
  }
}

// `text` and "x"s up to exactly `chars` characters.
std::string capture_padded(std::string text, std::size_t chars) {
  while (base::count_chars(text) < chars) text += "x";
  return text;
}

TEST_F(TurnMemoryCapture, NothingIsCapturedBehindTheGates) {
  const std::string change = "我们已经把数据库迁移到 PostgreSQL 16 了";
  const std::string long_request = capture_padded("帮我把数据库的事情处理一下，", 150);
  const struct {
    const char* name;
    std::string user;
    std::string reply;
    bool enabled, notes, knowledge;
  } cases[] = {
      {"a knowledge question", "什么是依赖注入？", capture_reply({change}), true, true, true},
      {"small talk", "谢谢", capture_reply({change}), true, true, true},
      {"a reply of 59 characters", long_request, " " + capture_padded(change + "\n", 59) + " \n", true, true, true},
      {"memory off", long_request, capture_reply({change}), false, true, true},
      {"both switches off", long_request, capture_reply({change}), true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    job.user_message = c.user;
    job.reply = c.reply;
    job.config.memory.enabled = c.enabled;
    job.config.memory.auto_consolidate = c.notes;
    job.config.memory.proactive_knowledge = c.knowledge;
    capture_turn_memory(job);
  }
  EXPECT_TRUE(capture_notes().empty());
  EXPECT_EQ(log.count("自动笔记：抽到"), 0u);
  // A reply of 60 characters passes.
  job.config.memory = config::MemorySettings{};
  job.user_message = long_request;
  job.reply = capture_padded(change + "\n", 60);
  capture_turn_memory(job);
  EXPECT_EQ(capture_notes().size(), 1u);
}

TEST_F(TurnMemoryCapture, AnExchangeOf199CharactersIsTooShortAnd200Captures) {
  const std::string line = "我们已经把数据库迁移到 PostgreSQL 16 了";
  const auto exchange_chars = [&] {
    return base::count_chars("User: " + job.user_message + "\nAssistant: " + job.reply);
  };
  job.reply = line + "\n";
  while (exchange_chars() < 199) job.reply += "x";
  ASSERT_EQ(exchange_chars(), 199u);
  capture_turn_memory(job);
  EXPECT_TRUE(capture_notes().empty());
  job.reply += "x";
  capture_turn_memory(job);
  ASSERT_EQ(capture_notes().size(), 1u);
  EXPECT_EQ(capture_notes()[0].summary, line);
  EXPECT_EQ(capture_notes()[0].detail, line);
}

TEST_F(TurnMemoryCapture, ThreeOfFiveCandidatesAreStoredOnceWithTheirKnowledge) {
  const std::vector<std::string> lines = {
      "数据库已迁移到 PostgreSQL 16，部署完成", "前端构建已切换到 vite 5 并发布", "日志目录默认改为 /var/log/zelt",
      "缓存服务已停用，改用本地文件",           "认证接口已废弃旧的 token 方式", "发布脚本新增了回滚步骤"};
  job.reply = capture_reply(lines);
  const auto writes = memory_write_count();
  capture_turn_memory(job);
  EXPECT_EQ(capture_notes().size(), 3u);
  // "部署" and "默认" are knowledge words; the fourth candidate is never stored.
  EXPECT_EQ(knowledge_with(lines[0]), 1u);
  EXPECT_EQ(knowledge_with(lines[1]), 0u);
  EXPECT_EQ(knowledge_with(lines[2]), 1u);
  EXPECT_EQ(memory_write_count(), writes + 5);
  EXPECT_EQ(log.count("自动笔记：抽到 5 条 ⇒ 写笔记 3、写知识 2、去重挡下 0；首条：数据库已迁移到 PostgreSQL 16，部署完成"),
            1u);

  // The same exchange again: every note is a duplicate and the knowledge is there already.
  capture_turn_memory(job);
  EXPECT_EQ(capture_notes().size(), 3u);
  EXPECT_EQ(knowledge_with(lines[0]), 1u);
  EXPECT_EQ(log.count("自动笔记：抽到 5 条 ⇒ 写笔记 0、写知识 0、去重挡下 3"), 1u);
}

TEST_F(TurnMemoryCapture, ATaskReportIsANoteButNoKnowledge) {
  const std::string report = "默认的定时任务任务失败后已修复";
  job.reply = capture_reply({report});
  capture_turn_memory(job);
  EXPECT_EQ(capture_notes().size(), 1u);
  EXPECT_EQ(knowledge_with(report), 0u);
}

TEST_F(TurnMemoryCapture, KnowledgeAloneWhenOnlyItIsSwitchedOn) {
  const std::string change = "团队约定：接口默认改为 JSON 返回";
  job.config.memory.auto_consolidate = false;
  job.reply = capture_reply({change});
  capture_turn_memory(job);
  EXPECT_TRUE(capture_notes().empty());
  EXPECT_EQ(knowledge_with(change), 1u);
}

}  // namespace
}  // namespace zelt::memory
