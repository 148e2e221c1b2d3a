// What a finished turn leaves in memory, through the real binary against a scripted model on
// loopback: a statement of change in the reply becomes a note, and an open evaluation deviation
// becomes a lesson request after which the deviation log reads processed.
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;
namespace scripted = http::testing;

class TurnMemory : public AgentTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(agent({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), model_.url("/v1"), "zh");
  }

  RunResult chat(const std::string& message) {
    return run_program_with_input(agent_binary(), {"ai", "-y", "-m", message}, loopback_model_environment(data_dir()),
                                  project_.path(), "");
  }

  std::string main_log() const { return read_file(data_dir() / "logs" / "zelt-agent.log"); }

  scripted::ScriptedHttpServer model_;
  TempDir project_;
};

TEST_F(TurnMemory, AStatementOfChangeInTheReplyBecomesANote) {
  model_.push(scripted::text_reply(
      "好的，已经处理完毕，下面是这次变更的说明。\n我们已经把数据库迁移到 PostgreSQL 16 了\n"
      "旧的实例会保留一周作为备份，期间可以随时回退；新的连接参数已经写进部署文档，团队成员拉取最新文档即可。\n"
      "这次操作期间服务没有中断，监控面板上的各项指标都保持在正常范围之内，备份文件存放在原来的位置，请放心使用。"));
  const RunResult run = chat("帮我把开发环境的数据库切换一下，按上周讨论的方案做完整的迁移");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string log = main_log();
  EXPECT_NE(log.find("自动笔记：抽到 1 条 ⇒ 写笔记 1、写知识 "), std::string::npos) << log;
  EXPECT_NE(log.find("首条：我们已经把数据库迁移到 PostgreSQL 16 了"), std::string::npos) << log;
  // The note's text is in the memory database (SQLite keeps text as it is, in the file or, until
  // a checkpoint, in its write-ahead log).
  const auto db = data_dir() / "ai" / "memory" / "index.sqlite";
  const std::string stored = read_file(db) + read_file(db.string() + "-wal");
  EXPECT_NE(stored.find("我们已经把数据库迁移到 PostgreSQL 16 了"), std::string::npos);
}

TEST_F(TurnMemory, AnOpenEvalDeviationBecomesALessonAndIsMarkedProcessed) {
  write_file(data_dir() / "ai" / "deviations.jsonl",
             R"({"ts":1,"source":"eval","trajectory_id":"case-7","assertion":"MustCallTool","lesson_processed":false})"
             "\n"
             R"({"ts":2,"source":"interactive","assertion":"x","lesson_processed":false})"
             "\n");
  model_.push_for("[评测偏差] 用例 case-7：MustCallTool（期望 -，实得 -）",
                  scripted::completion_reply(R"({"lessons":["回答前先调用工具核对"]})"));
  model_.push(scripted::text_reply("好"));
  const RunResult run = chat("hello");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(model_.requests().size(), 2u);
  std::istringstream lines(read_file(data_dir() / "ai" / "deviations.jsonl"));
  std::vector<json> records;
  for (std::string line; std::getline(lines, line);) records.push_back(json::parse(line));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["lesson_processed"], true);
  EXPECT_EQ(records[1]["lesson_processed"], false);
}

}  // namespace
}  // namespace zelt::testing
