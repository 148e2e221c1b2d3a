// The bodies of the threads that follow a turn: the lesson worker's pass over the open evaluation
// deviations (against a scripted loopback model and the real deviation log of the test binary's
// data directory) and the fault guard of the compaction distillation.
#include "ai/session/post_turn.hpp"

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/log_lines_testing.hpp"
#include "ai/self_evolution/deviation_log.hpp"
#include "ai/session/context_relief.hpp"
#include "ai/session/provider_testing.hpp"
#include "ai/session/session_services.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::session {
namespace {

TEST(PostTurnLessons, OpenEvalDeviationsBecomeOneLessonRequestAndAreMarked) {
  zelt::testing::write_file(
      self_evolution::deviation_log_path(),
      R"({"ts":1,"source":"eval","trajectory_id":"c1","assertion":"MustCallTool","expected":"read_file","actual":"none","lesson_processed":false})"
      "\n"
      R"({"ts":2,"source":"interactive","assertion":"x","lesson_processed":false})"
      "\n"
      R"({"ts":3,"source":"eval","trajectory_id":"c2","assertion":"ReplyMentions","lesson_processed":false})"
      "\n");
  http::testing::ScriptedHttpServer server;
  server.push(http::testing::completion_reply(R"({"lessons":["先调用工具再回答"]})"));
  LessonWork work;
  work.config = testing::loopback_config(server);
  work.agent_id = "lesson-agent";
  SessionServices().run_lesson_worker(std::move(work));

  ASSERT_EQ(server.requests().size(), 1u);  // no pending notes: only the deviations' request
  const std::string body = server.requests()[0].body;
  EXPECT_NE(body.find("[评测偏差] 用例 c1：MustCallTool（期望 read_file，实得 none）"), std::string::npos) << body;
  EXPECT_NE(body.find("[评测偏差] 用例 c2：ReplyMentions（期望 -，实得 -）"), std::string::npos) << body;
  EXPECT_EQ(body.find("用例 -"), std::string::npos) << "the interactive record is no lesson";
  const auto log = self_evolution::read_deviations();
  std::filesystem::remove(self_evolution::deviation_log_path());
  ASSERT_TRUE(log);
  ASSERT_EQ(log->size(), 3u);
  EXPECT_TRUE((*log)[0].lesson_processed);
  EXPECT_FALSE((*log)[1].lesson_processed);
  EXPECT_TRUE((*log)[2].lesson_processed);
}

TEST(PostTurnLessons, WithoutOpenDeviationsNothingIsAsked) {
  std::filesystem::remove(self_evolution::deviation_log_path());
  http::testing::ScriptedHttpServer server;
  LessonWork work;
  work.config = testing::loopback_config(server);
  SessionServices().run_lesson_worker(std::move(work));
  EXPECT_TRUE(server.requests().empty());
}

TEST(CompactionDistillationGuard, AFaultIsOneErrorLineAndTheThreadGoesOn) {
  config::testing::LogLines log;
  bool ran = false;
  guard_compaction_distillation([&] { ran = true; });
  EXPECT_TRUE(ran);
  const std::string line = "[ERROR] [memory.summarize] 后台压缩提炼线程 panic：本轮沉淀丢失（详见 stderr 的 panic 回溯）";
  EXPECT_EQ(log.count(line), 0u);
  guard_compaction_distillation([] { throw std::runtime_error("boom"); });
  EXPECT_EQ(log.count(line), 1u);
  // Whatever is thrown is caught (a repeated line is folded by the log).
  guard_compaction_distillation([] { throw 7; });
}

}  // namespace
}  // namespace zelt::session
