// `zelt-agent org` and the `/team` and `/room` chat commands through the real binary: a fresh data
// directory and project folder per test.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedResponse;
using nlohmann::json;
using ::testing::HasSubstr;

class OrgCommand : public AgentTest {
 protected:
  std::map<std::string, std::string> environment() const { return loopback_model_environment(data_dir()); }
  RunResult org(std::vector<std::string> args) {
    args.insert(args.begin(), "org");
    return run_program(agent_binary(), args, environment(), project());
  }
  const fs::path& project() const { return project_.path(); }
  fs::path org_folder() const { return project() / ".zelt-agent" / "org"; }

 private:
  TempDir project_;
};

TEST_F(OrgCommand, CreateListShowAndTheExitStatusOfEachFailure) {
  const RunResult empty = org({"list", "--json"});
  EXPECT_EQ(empty.exit_code, 0) << empty.err;
  EXPECT_EQ(empty.out, "[]\n");

  const RunResult created = org({"create", "dev", "", "--template", "量化", "--project", project().string()});
  ASSERT_EQ(created.exit_code, 0) << created.err;
  EXPECT_TRUE(created.out.starts_with("✅ 团队 `dev` 已创建（量化）\n团队 dev · 量化\ncoordinator: desk-lead\n角色 ("))
      << created.out;
  EXPECT_THAT(created.out, HasSubstr("\n进度: ✓ 0/0 · ▶ 0 · ⛔ 0 · 🔍 0 · attempts 0\n"));
  EXPECT_TRUE(created.out.ends_with("工作项 (0):\n")) << created.out;
  EXPECT_EQ(created.err, "");

  const json listed = json::parse(org({"list", "--json"}).out);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "dev");
  EXPECT_EQ(listed[0]["coordinator"], "desk-lead");

  const RunResult missing = org({"show", "nope", "--json"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "团队 `nope` 不存在\n");

  const RunResult again = org({"create", "dev", "x"});
  EXPECT_EQ(again.exit_code, 3);
  EXPECT_EQ(again.err, "团队 `dev` 已存在\n");

  const fs::path file = project() / "notes.txt";
  write_file(file, "x");
  const RunResult not_a_folder = org({"list", "--project", file.string()});
  EXPECT_EQ(not_a_folder.exit_code, 1);
  EXPECT_EQ(not_a_folder.err, "项目目录不存在: " + file.string() + "\n");
}

TEST_F(OrgCommand, DeleteNeedsYesAndMovesTheTeamToTheTrash) {
  ASSERT_EQ(org({"create", "dev", "名", "--members", "developer reviewer"}).exit_code, 0);
  const std::string journal_before = read_file(org_folder() / "dev" / "journal.jsonl");

  const RunResult refused = org({"delete", "dev"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "删除团队必须显式传 --yes（只会移到 .zelt-agent/org/.trash/，可恢复）\n");
  EXPECT_EQ(read_file(org_folder() / "dev" / "journal.jsonl"), journal_before);

  const RunResult deleted = org({"delete", "dev", "--yes", "--json"});
  ASSERT_EQ(deleted.exit_code, 0) << deleted.err;
  EXPECT_THAT(deleted.out, ::testing::MatchesRegex(
                               "\\{\n  \"deleted\": true,\n  \"id\": \"dev\",\n  \"message\": \"✅ 团队 `dev` 已移到 "
                               "\\.zelt-agent/org/\\.trash/dev-[0-9]{8}-[0-9]{6}（可手动恢复）\",\n  \"ok\": true\n\\}\n"));
  EXPECT_FALSE(fs::exists(org_folder() / "dev"));
  std::vector<fs::path> trashed;
  for (const auto& entry : fs::directory_iterator(org_folder() / ".trash")) trashed.push_back(entry.path());
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_THAT(read_file(trashed[0] / "journal.jsonl"),
              HasSubstr(R"("action":"delete_requested","event":"admin_action","org_id":"dev","source":"cli")"));
}

TEST_F(OrgCommand, TheSecondmateProbeReachesARegisteredHealthServer) {
  http::testing::ScriptedHttpServer secondmate;
  secondmate.push(ScriptedResponse::json(200, R"({"ok":true,"version":"9.1","capabilities":["report"]})"));
  ASSERT_EQ(org({"create", "dev", "", "--members", "developer"}).exit_code, 0);
  auto definition = agent_org::resolve_current_org(project(), "dev");
  ASSERT_TRUE(definition) << definition.error();
  agent_org::Secondmate registered;
  registered.id = "sm1";
  registered.agent = "developer";
  registered.endpoint = secondmate.url();
  definition->secondmates = {registered};
  ASSERT_TRUE(agent_org::write_org_file(org_folder() / "dev" / "org.json",
                                        agent_org::org_definition_file_text(*definition)));

  const RunResult probed = org({"secondmate-probe", "dev", "sm1"});
  ASSERT_EQ(probed.exit_code, 0) << probed.err;
  EXPECT_TRUE(probed.out.starts_with("✅ secondmate `sm1` 可达 · version=9.1 · capabilities=report · workspaces=- · "))
      << probed.out;
  ASSERT_EQ(secondmate.requests().size(), 1u);
  EXPECT_EQ(secondmate.requests()[0].target, "/api/org/secondmate/health");

  const RunResult unknown = org({"secondmate-probe", "dev", "sm2"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err, "secondmate `sm2` 未在 org `dev` 注册\n");
}

// The team commands of a piped chat: create, list, bind, and the bound team's room.
TEST_F(OrgCommand, ThePipedChatCreatesListsBindsAndShowsTheRoom) {
  http::testing::ScriptedHttpServer model;
  ASSERT_EQ(run_program(agent_binary(), {"config", "init"}, environment(), project()).exit_code, 0);
  configure_scripted_model(data_dir(), model.url("/v1"), "zh");
  const RunResult chat = run_program_with_input(
      agent_binary(), {"ai", "-y"}, environment(), project(),
      "/team create a 名 --members developer,reviewer\n/team\n/team use a\n/room\n");
  ASSERT_EQ(chat.exit_code, 0) << chat.err;
  EXPECT_THAT(chat.out, HasSubstr("✅ 团队已创建\n团队 `a`（名）\n协调: developer\n角色 2 个: "));
  EXPECT_THAT(chat.out, HasSubstr("团队 1 个：\n- `a` 名 · 协调 developer · 角色 2 · ✓ 0/0 · ▶ 0 · ⛔ 0 · 🔍 0 · attempts 0"));
  EXPECT_THAT(chat.out, HasSubstr("✅ 当前会话已绑定 org `a`\n"));
  EXPECT_THAT(chat.out, HasSubstr("团队 a · 未关闭工作项 0"));
  EXPECT_TRUE(model.requests().empty());
  EXPECT_THAT(read_file(org_folder() / "a" / "journal.jsonl"),
              HasSubstr(R"("action":"create","event":"admin_action","org_id":"a","source":"slash")"));
}

}  // namespace
}  // namespace zelt::testing
