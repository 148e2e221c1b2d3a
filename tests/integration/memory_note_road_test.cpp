// The model's memory notes through the real zelt-agent binary: two near-equal notes in one turn,
// the second reply carrying the warning that names the first note.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

class MemoryNoteRoad : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    ASSERT_EQ(run_program(agent_binary(), {"config", "init"}, loopback_model_environment(data_dir()), project.path())
                  .exit_code,
              0);
    configure_scripted_model(data_dir(), server.url("/v1"), "zh", {});
  }

  ScriptedHttpServer server;
  TempDir project;
};

TEST_F(MemoryNoteRoad, ASecondNearEqualNoteIsWarnedAboutTheFirst) {
  server.push(tool_reply("call_first", "memory_note",
                         R"({"category":"preference","summary":"用户喜欢简短的回答，不要长篇大论"})"));
  server.push(tool_reply("call_second", "memory_note",
                         R"({"category":"preference","summary":"用户喜欢简短的回答，不要长篇大论。"})"));
  server.push(text_reply("记下了。"));

  const RunResult r = run_program(agent_binary(), {"ai", "-y", "-m", "记住我喜欢简短的回答"},
                                  loopback_model_environment(data_dir()), project.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 3u) << r.err;
  const std::string first = tool_result_in(json::parse(server.requests().at(1).body), "call_first");
  ASSERT_THAT(first, HasSubstr("📝 笔记已记录 id=")) << first;
  EXPECT_THAT(first, Not(HasSubstr("⚠ 疑似"))) << first;
  const auto at = first.find("id=") + 3;
  const std::string first_id = first.substr(at, first.find(' ', at) - at);

  const std::string second = tool_result_in(json::parse(server.requests().at(2).body), "call_second");
  EXPECT_THAT(second, HasSubstr("📝 笔记已记录 id=")) << second;
  EXPECT_THAT(second, HasSubstr("\n⚠ 疑似与旧笔记 #" + first_id + " 冲突/重复（相似度 ")) << second;
  EXPECT_THAT(second, HasSubstr("请带 supersedes=" + first_id + " 重存")) << second;
  EXPECT_THAT(r.out, HasSubstr("记下了。"));
}

}  // namespace
}  // namespace zelt::testing
