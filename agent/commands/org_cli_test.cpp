#include "agent/commands/org_cli.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Org = OrgCommand;

// A temporary project and the `org` command run on it.
class OrgCliProject : public ::testing::Test {
 protected:
  const fs::path& root() const { return dir_.path(); }
  fs::path org_folder() const { return root() / ".zelt-agent" / "org"; }
  template <class C>
  std::expected<std::string, agent_org::TeamOpError> org(C command) {
    command.project = root();
    return org_command_output(Org{std::move(command)});
  }
  std::string ok(auto command) {
    auto out = org(std::move(command));
    EXPECT_TRUE(out) << out.error().message;
    return out ? *out : std::string();
  }
  void write_team(const std::string& folder, json definition) {
    ASSERT_TRUE(agent_org::write_json_file(org_folder() / folder / "org.json", definition));
  }

 private:
  testing::ScopedTempDir dir_;
};

TEST_F(OrgCliProject, TheListColumnsCountCharactersAndLongNamesPushTheRest) {
  EXPECT_EQ(ok(Org::List{}), "（项目内没有团队；用 `zelt-agent org create` 或 Team 页创建）\n");
  EXPECT_EQ(ok(Org::List{.json = true}), "[]\n");
  const json role = {{"id", "lead"}, {"name", "L"}, {"agent", "firstmate"}};
  write_team("a", {{"id", "a"}, {"name", "开发组"}, {"workspace", "w"}, {"coordinator", "lead"}, {"roles", {role}}});
  write_team("p", {{"id", "p"},
                   {"name", "一个名字很长很长很长很长很长的项目群"},
                   {"workspace", "w"},
                   {"kind", "program"},
                   {"teams", {"a", "b"}},
                   {"coordinator", "lead"},
                   {"roles", {role}}});
  const std::string progress = "✓ 0/0 · ▶ 0 · ⛔ 0 · 🔍 0 · attempts 0";
  const auto spaces = [](std::size_t n) { return std::string(n, ' '); };
  EXPECT_EQ(ok(Org::List{}),
            "ID" + spaces(23) + "NAME" + spaces(15) + "COORDINATOR" + spaces(4) + "ROLES  PROGRESS\n" +
                std::string(92, '-') + "\n" +                                                             //
                "a" + spaces(24) + "开发组" + spaces(16) + "lead" + spaces(15) + "1  " + progress + "\n" +  //
                "p" + spaces(24) + "一个名字很长很长很长很长很长的项目群 [program: a,b] lead" + spaces(15) + "1  " + progress +
                "\n");
}

TEST_F(OrgCliProject, CreateShowAndProgressPrintTheirBlocks) {
  EXPECT_EQ(ok(Org::Create{.id = "dev", .name = "名", .members = "developer, reviewer", .coordinator = "reviewer"}),
            "✅ 团队 `dev` 已创建（名）\n"
            "团队 dev · 名\n"
            "coordinator: reviewer\n"
            "角色 (2):\n"
            "- developer (developer) → agent=developer\n"
            "- reviewer (Reviewer) → agent=reviewer\n"
            "进度: ✓ 0/0 · ▶ 0 · ⛔ 0 · 🔍 0 · attempts 0\n"
            "预算: 无上限 · 0\n"
            "工作项 (0):\n");
  ASSERT_TRUE(agent_org::save_work_item(root(), "dev",
                                        {.id = "w1", .title = "底层", .role = "developer", .status = "done",
                                         .updated_at = "2026-01-01 00:00:01", .max_attempts = 0}));
  ASSERT_TRUE(agent_org::save_work_item(root(), "dev",
                                        {.id = "w2", .title = "接口", .role = "developer", .status = "planned",
                                         .updated_at = "2026-01-01 00:00:02", .depends_on = "w1",
                                         .test_command = "make test", .attempts = 1, .last_error = "  "}));
  const std::string shown = ok(Org::Show{.id = " dev "});
  EXPECT_NE(shown.find("进度: ✓ 1/2 · ▶ 0 · ⛔ 0 · 🔍 0 · attempts 1\n"
                       "下一步: w2\n"
                       "关键路径: w1 → w2\n"
                       "预算: 无上限 · 0\n"
                       "工作项 (2):\n"
                       "- w2 [planned] 接口 · role=developer · attempts 1/3\n"
                       "  depends_on: w1\n"
                       "  test: make test\n"
                       "- w1 [done] 底层 · role=developer\n"),
            std::string::npos)
      << shown;
  EXPECT_EQ(ok(Org::Progress{.id = "dev"}),
            "团队 dev · 名\n进度: ✓ 1/2 · ▶ 0 · ⛔ 0 · 🔍 0 · attempts 1\n下一步: w2\n关键路径: w1 → w2\n");
  const json progress = json::parse(ok(Org::Progress{.id = "dev", .json = true}));
  EXPECT_EQ(progress["progress"]["critical_path"], json({"w1", "w2"}));

  // Each change is on the team's journal with the source "cli".
  EXPECT_TRUE(ok(Org::Update{.id = "dev", .name = "新名"}).starts_with("✅ 团队 `dev` 已更新（新名）\n团队 dev · 新名\n"));
  const std::string journal = testing::read_file(org_folder() / "dev" / "journal.jsonl");
  EXPECT_NE(journal.find(R"("action":"create","event":"admin_action","org_id":"dev","source":"cli")"), std::string::npos);
  EXPECT_NE(journal.find(R"("action":"update","event":"admin_action","org_id":"dev","source":"cli")"), std::string::npos);
}

TEST_F(OrgCliProject, MembersTextSplitsAtAsciiCommasAndWhiteSpace) {
  const struct {
    const char* members;
    std::size_t roles;
    const char* error;  // empty: created
  } cases[] = {
      {"developer, reviewer,ops", 3, ""},
      {"developer\u3000reviewer  ops", 3, ""},
      {" , ,, ", 0, "--members 不能为空"},
      {"developer，reviewer", 0, "未知 Agent `developer，reviewer`；"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    const std::string id = "m" + std::to_string(n++);
    auto out = org(Org::Create{.id = id, .name = "", .members = c.members, .json = true});
    if (*c.error) {
      ASSERT_FALSE(out);
      EXPECT_TRUE(out.error().message.starts_with(c.error)) << out.error().message;
      EXPECT_EQ(out.error().kind, agent_org::TeamOpErrorKind::Failed);
      continue;
    }
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(json::parse(*out)["roles"].size(), c.roles);
  }
}

TEST_F(OrgCliProject, DeleteNeedsYesAndJournalsTheRequestBeforeAnythingMoves) {
  auto refused = org_command_output(Org{Org::Delete{.id = "dev", .project = root() / "missing"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "删除团队必须显式传 --yes（只会移到 .zelt-agent/org/.trash/，可恢复）");
  EXPECT_FALSE(fs::exists(root() / "missing"));

  // A well-formed id without a team: its folder gets the journal line, then it is not found.
  auto missing = org(Org::Delete{.id = "ghost", .yes = true});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, agent_org::TeamOpErrorKind::NotFound);
  EXPECT_EQ(missing.error().message, "团队 `ghost` 不存在");
  EXPECT_NE(testing::read_file(org_folder() / "ghost" / "journal.jsonl").find(R"("action":"delete_requested")"),
            std::string::npos);

  ASSERT_TRUE(org(Org::Create{.id = "dev", .name = "", .members = "developer"}));
  const std::string deleted = ok(Org::Delete{.id = "dev", .yes = true, .json = true});
  const auto reply = nlohmann::ordered_json::parse(deleted);
  std::vector<std::string> keys;
  for (const auto& [key, value] : reply.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"deleted", "id", "message", "ok"}));
  EXPECT_TRUE(reply["message"].get<std::string>().starts_with("✅ 团队 `dev` 已移到 .zelt-agent/org/.trash/dev-"));
  EXPECT_FALSE(fs::exists(org_folder() / "dev"));
}

TEST_F(OrgCliProject, AProjectThatIsNoFolderFailsWithThePathAsTyped) {
  ASSERT_TRUE(agent_org::write_json_file(root() / "file.json", json::object()));
  auto listed = org_command_output(Org{Org::List{.project = root() / "file.json"}});
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), (agent_org::TeamOpError{"项目目录不存在: " + (root() / "file.json").string(),
                                                    agent_org::TeamOpErrorKind::Failed}));
}

}  // namespace
}  // namespace zelt::commands
