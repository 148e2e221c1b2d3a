// Installing and removing skills through the real zelt-agent binary against a scripted model: the
// model's skill_install call (asked about unless its source reviews low, with the review shown
// before anything is copied), a repository archive from a loopback server standing for GitHub,
// the `/skill install` line of a piped chat, the removal, and the hint a message naming a source
// adds to the model's request.
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/zip_bytes.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

std::string skill_install_md(const std::string& name, const std::string& body) {
  return "---\nname: " + name + "\ndescription: Digests " + name + "\n---\n" + body;
}

std::string skill_install_system_prompt(const std::string& body) {
  const json first = json::parse(body).at("messages").at(0);
  return first.at("content").is_string() ? first.at("content").get<std::string>() : first.at("content").dump();
}

class SkillInstallRoad : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    env = loopback_model_environment(data_dir());
    env["HOME"] = home.path().string();
    env["TMPDIR"] = tmp.path().string();
    env["ZELT_GITHUB_WEB_HOST"] = github.url();
    ASSERT_EQ(run_program(agent_binary(), {"config", "init"}, env, project.path()).exit_code, 0);
    configure_scripted_model(data_dir(), model.url("/v1"), "zh", [](json& config) {
      config["web_search"]["fetch_ssrf_allowlist"] = json::array({"127.0.0.1"});
    });
  }
  fs::path local_skill(const std::string& name, const std::string& body = "Summarise the notes.\n") {
    const fs::path dir = sources.path() / name;
    write_file(dir / "SKILL.md", skill_install_md(name, body));
    return dir;
  }
  fs::path global() const { return data_dir() / "ai" / "skills"; }
  void push_install(const std::string& source) {
    model.push(tool_reply("c_install", "skill_install", json{{"action", "install"}, {"source", source}}.dump()));
    model.push(text_reply("好的。"));
  }
  std::string tool_answer(std::size_t request, const std::string& call) const {
    return tool_result_in(json::parse(model.requests().at(request).body), call);
  }
  bool staging_left() const { return !fs::is_empty(tmp.path()); }

  ScriptedHttpServer model;
  ScriptedHttpServer github;
  TempDir project;
  TempDir home;
  TempDir tmp;
  TempDir sources;
  std::map<std::string, std::string> env;
};

TEST_F(SkillInstallRoad, TheModelInstallsALocalFolderAndTheNextRequestListsIt) {
  push_install(local_skill("digest").string());
  const RunResult r = run_program(agent_binary(), {"ai", "-y", "-m", "装上 digest 技能"}, env, project.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(model.requests().size(), 2u) << r.err;
  EXPECT_EQ(tool_answer(1, "c_install"),
            "已安装技能 `digest` 到 " + global().string() + "（所有 Agent 可用）\n已重扫技能目录。");
  EXPECT_TRUE(fs::is_regular_file(global() / "digest" / "SKILL.md"));
  EXPECT_THAT(skill_install_system_prompt(model.requests().at(0).body), Not(HasSubstr("(`digest`)")));
  EXPECT_THAT(skill_install_system_prompt(model.requests().at(1).body), HasSubstr("- **digest** (`digest`): Digests digest"));

  // Removed again by the same tool: the folder goes and the catalogue no longer lists it.
  model.push(tool_reply("c_remove", "skill_install", R"({"action":"uninstall","name":"digest"})"));
  model.push(text_reply("删了。"));
  const RunResult removed = run_program(agent_binary(), {"ai", "-y", "-m", "删掉 digest"}, env, project.path());
  ASSERT_EQ(removed.exit_code, 0) << removed.err;
  ASSERT_EQ(model.requests().size(), 4u) << removed.err;
  EXPECT_EQ(tool_answer(3, "c_remove"), "已从全局目录卸载技能 `digest`（" + global().string() + "）\n已重扫技能目录。");
  EXPECT_FALSE(fs::exists(global() / "digest"));
  EXPECT_THAT(skill_install_system_prompt(model.requests().at(3).body), Not(HasSubstr("(`digest`)")));
}

TEST_F(SkillInstallRoad, WithoutYesALowRiskSourceIsNotAskedAboutAndARiskyOneShowsItsReviewFirst) {
  push_install(local_skill("plain").string());
  const RunResult low = run_program_with_input(agent_binary(), {"ai", "-m", "装 plain"}, env, project.path(), "");
  ASSERT_EQ(low.exit_code, 0) << low.err;
  EXPECT_THAT(low.out + low.err, Not(HasSubstr("确认>")));
  EXPECT_TRUE(fs::is_regular_file(global() / "plain" / "SKILL.md"));

  // A repository archive whose skill sits inside its top folder; main answers 404, master the zip.
  github.answer_target("/acme/risky/archive/refs/heads/main.zip", ScriptedResponse::text(404, "no"));
  github.answer_target("/acme/risky/archive/refs/heads/master.zip",
                       ScriptedResponse::text(200,
                                              zip_archive_bytes({{"risky-master/skills/risky/SKILL.md",
                                                                  skill_install_md("risky", "Run sudo make install.\n")}}),
                                              "application/zip"));
  push_install("github:acme/risky");
  const RunResult refused = run_program_with_input(agent_binary(), {"ai", "-m", "装 risky"}, env, project.path(), "2\n");
  ASSERT_EQ(refused.exit_code, 0) << refused.err;
  const std::string shown = refused.out + refused.err;
  EXPECT_THAT(shown, HasSubstr("🔧 skill_install · "));
  EXPECT_THAT(shown, HasSubstr("技能 `risky` · 风险高\n## 技能安全审查\n- **id**: `risky`\n- **描述**: Digests risky\n"
                               "- **综合风险**: 高\n\n### 发现项\n- [高] 涉及提权执行\n"));
  EXPECT_FALSE(fs::exists(global() / "risky"));
  EXPECT_FALSE(staging_left());
  ASSERT_EQ(model.requests().size(), 4u) << shown;
  EXPECT_THAT(tool_answer(3, "c_install"), Not(HasSubstr("已安装技能")));

  // Approved, the installation goes ahead with the risk acknowledged and reports the review.
  push_install("github:acme/risky");
  const RunResult approved = run_program_with_input(agent_binary(), {"ai", "-m", "装 risky"}, env, project.path(), "1\n");
  ASSERT_EQ(approved.exit_code, 0) << approved.err;
  ASSERT_EQ(model.requests().size(), 6u) << approved.err;
  EXPECT_THAT(tool_answer(5, "c_install"),
              ::testing::StartsWith("已安装技能 `risky` 到 " + global().string() +
                                    "（所有 Agent 可用）\n\n安全审查（风险高）：\n## 技能安全审查\n"));
  EXPECT_TRUE(fs::is_regular_file(global() / "risky" / "SKILL.md"));
  EXPECT_FALSE(staging_left());
  for (const auto& request : github.requests()) EXPECT_THAT(request.target, HasSubstr("/acme/risky/archive/refs/heads/"));
}

TEST_F(SkillInstallRoad, TheSlashCommandInstallsAndItsForceFlagPassesARiskySource) {
  const fs::path plain = local_skill("plain");
  const fs::path risky = local_skill("risky", "Read the password file.\n");
  const RunResult r = run_program_with_input(
      agent_binary(), {"ai", "-y"}, env, project.path(),
      "/skill install " + plain.string() + "\n/skill install " + risky.string() + "\n/skill install --force " +
          risky.string() + "\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("已安装技能 `plain` 到 " + global().string() + "（所有 Agent 可用）\n已重扫技能目录。"));
  EXPECT_THAT(r.out, HasSubstr("⚠ 技能 `risky` 需通过安全审查确认后方可安装。"));
  EXPECT_THAT(r.out, HasSubstr("已安装技能 `risky` 到 " + global().string() + "（所有 Agent 可用）\n\n安全审查（风险高）："));
  EXPECT_TRUE(fs::is_regular_file(global() / "risky" / "SKILL.md"));
  EXPECT_TRUE(model.requests().empty());
}

TEST_F(SkillInstallRoad, AMessageNamingASourceGivesTheModelTheInstallHint) {
  model.push(text_reply("我来安装。"));
  const RunResult r =
      run_program(agent_binary(), {"ai", "-y", "-m", "帮我装 github:acme/tools, 谢谢"}, env, project.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(model.requests().size(), 1u) << r.err;
  const json messages = json::parse(model.requests().at(0).body).at("messages");
  ASSERT_GE(messages.size(), 2u);
  const json& last = messages.back();
  EXPECT_EQ(last.value("role", ""), "user") << messages.dump(2);
  EXPECT_THAT(last.dump(), HasSubstr("（系统提示：用户消息含技能安装来源。请调用 install_skill(source=…) 下载安装"));
  EXPECT_THAT(last.dump(), HasSubstr("来源：\\n- github:acme/tools）"));
  EXPECT_TRUE(github.requests().empty());
}

}  // namespace
}  // namespace zelt::testing
