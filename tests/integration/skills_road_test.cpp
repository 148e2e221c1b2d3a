// Skills through the real zelt-agent binary against a scripted model: the catalogue in the first
// request's system prompt, a skill the model loads with the `skill` tool joining the next
// request's instructions and counted in the statistics, and the automatic activation of a
// skill that the user's message matched.
#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// The system prompt of a request body: the text of its first message, which carries it (as a
// system message, or as the "[系统指令: …]" note this model route folds it into).
std::string skills_road_system_prompt(const std::string& body) {
  const json first = json::parse(body).at("messages").at(0);
  return first.at("content").is_string() ? first.at("content").get<std::string>() : first.at("content").dump();
}

json skills_road_stats(const fs::path& data_dir) {
  std::ifstream in(data_dir / "ai" / "skill_stats.json", std::ios::binary);
  return json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

// The text of the `skill` tool's result in a request body.
std::string skills_road_tool_result(const std::string& body) {
  const json request = json::parse(body);
  for (const auto& message : request.at("messages"))
    if (message.value("role", "") == "tool" && message.value("name", "") == "skill")
      return message.at("content").get<std::string>();
  return {};
}

// A project with one workspace skill and an agent whose model is the scripted server.
class SkillsRoad : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    write_file(project.path() / ".zelt-agent/skills/release-notes/SKILL.md",
               "---\nname: release-notes\ndescription: Writes release notes\n---\nList every change since the last tag.\n");
    env = loopback_model_environment(data_dir());
    env["HOME"] = home.path().string();
    ASSERT_EQ(run_program(agent_binary(), {"config", "init"}, env, project.path()).exit_code, 0);
    configure_scripted_model(data_dir(), server.url("/v1"), "zh", {});
  }
  RunResult ask(const std::string& message) {
    return run_program(agent_binary(), {"ai", "-y", "-m", message}, env, project.path());
  }
  fs::path skill_file() const { return fs::canonical(project.path()) / ".zelt-agent/skills/release-notes/SKILL.md"; }

  ScriptedHttpServer server;
  TempDir project;
  TempDir home;
  std::map<std::string, std::string> env;
};

TEST_F(SkillsRoad, TheModelLoadsASkillThatJoinsTheNextRequest) {
  server.push(tool_reply("call_load", "skill", R"({"action":"load","name":"release-notes"})"));
  server.push(text_reply("好的。"));
  const RunResult r = ask("写一下发布说明");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 2u) << r.err;

  const std::string first = skills_road_system_prompt(server.requests().at(0).body);
  EXPECT_THAT(first, HasSubstr("# 可用技能（渐进披露，全局共享）\n"));
  EXPECT_THAT(first, HasSubstr("\n- **release-notes** (`release-notes`): Writes release notes\n  路径: `" +
                               skill_file().string() + "`"));
  EXPECT_THAT(first, Not(HasSubstr("# 当前激活的技能指令")));

  const std::string loaded = skills_road_tool_result(server.requests().at(1).body);
  EXPECT_THAT(loaded, ::testing::StartsWith("# 技能 release-notes (`release-notes`)\n\nList every change since the last tag."));
  const std::string second = skills_road_system_prompt(server.requests().at(1).body);
  EXPECT_THAT(second, HasSubstr("# 当前激活的技能指令\n\n## 激活技能：release-notes\n\nList every change since the last tag."));

  const json stats = skills_road_stats(data_dir());
  EXPECT_EQ(stats.at("stats").at("release-notes").at("use_count"), 1) << stats.dump(2);
}

TEST_F(SkillsRoad, AMessageActivatesOnlyTheSkillItMatched) {
  server.push(text_reply("审查完毕。"));
  ASSERT_EQ(ask("请审查这段代码").exit_code, 0);
  server.push(text_reply("你好。"));
  ASSERT_EQ(ask("你好").exit_code, 0);
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_THAT(skills_road_system_prompt(server.requests().at(0).body),
              HasSubstr("# 当前激活的技能指令\n\n## 激活技能：代码审查\n\n你是代码审查专家。"));
  EXPECT_THAT(skills_road_system_prompt(server.requests().at(1).body), Not(HasSubstr("# 当前激活的技能指令")));
  const json stats = skills_road_stats(data_dir());
  EXPECT_EQ(stats.at("stats").at("code-review").at("use_count"), 1) << stats.dump(2);
}

// "/skill" and "/checkpoint" typed in a piped line chat: the list, a load whose skill joins the
// next request, a pin, and a checkpoint made and listed.
TEST_F(SkillsRoad, SkillAndCheckpointLinesInAPipedChat) {
  write_file(project.path() / ".zelt-agent/skills/demo/SKILL.md",
             "---\nname: demo\ndescription: Runs the demo\n---\nRun the demo script.\n");
  write_file(project.path() / ".zelt-agent/skills/demo/scripts/run.sh", "echo demo\n");
  server.push(text_reply("好的。"));
  const RunResult r = run_program_with_input(agent_binary(), {"ai", "-y"}, env, project.path(),
                                             "/skill\n/skill demo\nrun it\n/skill pin demo\n/checkpoint create t\n"
                                             "/checkpoint\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("(`demo`)"));
  EXPECT_THAT(r.out, HasSubstr("# 技能 demo (`demo`)\n\nRun the demo script."));
  EXPECT_THAT(r.out, HasSubstr("可读文件: `scripts/run.sh`"));
  EXPECT_THAT(r.out, HasSubstr("✅ 已 pin 技能 `demo`（不会被归档）"));
  EXPECT_THAT(r.out, HasSubstr("✅ 检查点已创建：t（id=`"));
  EXPECT_THAT(r.out, HasSubstr("检查点（最新在前）：\n• `"));
  EXPECT_THAT(r.out, HasSubstr(" · Manual · t\n"));
  ASSERT_EQ(server.requests().size(), 1u) << r.out;
  EXPECT_THAT(skills_road_system_prompt(server.requests().at(0).body),
              HasSubstr("# 当前激活的技能指令\n\n## 激活技能：demo\n\nRun the demo script."));
  const json stats = skills_road_stats(data_dir());
  EXPECT_EQ(stats.at("stats").at("demo").at("use_count"), 1) << stats.dump(2);
  EXPECT_EQ(stats.at("stats").at("demo").at("pinned"), true) << stats.dump(2);
}

}  // namespace
}  // namespace zelt::testing
