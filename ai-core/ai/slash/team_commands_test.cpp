#include "ai/slash/team_commands.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "ai/slash/org_command.hpp"
#include "ai/slash/slash_executor.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::slash {
namespace {

namespace fs = std::filesystem;

// The team rooms as the chat side would answer, and a journal that can be made to refuse.
class TeamRoomFakeServices : public SlashServices {
 public:
  std::optional<std::string> team_room_command(session::Session&, std::string_view source,
                                               std::string_view line) override {
    calls.push_back(fmt::format("{} {}", source, line));
    return bound ? std::optional<std::string>("团队房间回复") : std::nullopt;
  }
  Result<std::string> room_log_text(session::Session&, std::string_view, std::string_view org_id,
                                    std::string_view room, std::size_t count) override {
    return fmt::format("log {}/{} {}", org_id, room, count);
  }
  Result<void> append_team_journal(session::Session& session, std::string_view root, std::string_view team_id,
                                   std::string_view action) override {
    if (journal_refusal) return std::unexpected(Error(*journal_refusal));
    return SlashServices::append_team_journal(session, root, team_id, action);
  }
  bool bound = true;
  std::optional<std::string> journal_refusal;
  std::vector<std::string> calls;
};

class TeamCommandsTest : public ::testing::Test {
 protected:
  TeamCommandsTest() {
    session_.config.project_root = project_.path().string();
    session_.config.prompt_language = config::PromptLanguage::Zh;
  }
  fs::path org_folder() const { return project_.path() / ".zelt-agent" / "org"; }
  std::string team(const char* argument, std::optional<std::string_view> source = std::nullopt) {
    return team_command_reply(session_, parse_team_action(argument), source, services_);
  }
  std::string room(const char* argument, std::optional<std::string_view> source = std::nullopt) {
    return room_command_reply(session_, parse_room_command(argument), source, services_);
  }
  std::string journal(const char* id) const {
    std::error_code ec;
    return fs::exists(org_folder() / id / "journal.jsonl", ec) ? testing::read_file(org_folder() / id / "journal.jsonl")
                                                               : std::string();
  }
  void put_item(const std::string& org, std::string id, std::string status, std::string updated_at) {
    agent_org::WorkItem item{.id = std::move(id), .title = "题", .role = "developer", .status = std::move(status),
                             .updated_at = std::move(updated_at)};
    ASSERT_TRUE(agent_org::save_work_item(project_.path(), org, item));
  }

  testing::ScopedTempDir project_;
  TeamRoomFakeServices services_;
  session::Session session_;
};

TEST_F(TeamCommandsTest, RemoteWritesNeedTheSwitchAndASourceOnTheList) {
  session_.config.team = {.remote_admin_enabled = true, .remote_admin_sources = "telegram:*, slack:ops"};
  const std::string refusal_of_slack =
      "❌ 远程 /team 写命令默认关闭。\n开启 team.remote_admin_enabled=true，并把来源 `slack:1` 加入 "
      "team.remote_admin_sources 后才允许写。";
  EXPECT_EQ(team("create a 名 --members developer", "slack:1"), refusal_of_slack);
  EXPECT_FALSE(fs::exists(org_folder() / "a"));
  EXPECT_TRUE(team("create a 名 --members developer", " TELEGRAM:9 ").starts_with("✅ 团队已创建\n团队 `a`（名）"));
  // Reads run from any source; a blank source is local.
  EXPECT_TRUE(team("", "slack:1").starts_with("团队 1 个：\n- `a` 名 · 协调 developer"));
  EXPECT_TRUE(team("update a --name 新", "  ").starts_with("✅ 团队已更新\n团队 `a`（新）"));
  session_.config.team.remote_admin_enabled = false;
  EXPECT_TRUE(team("delete a --yes", "telegram:1").starts_with("❌ 远程 /team 写命令默认关闭。\n"));
  EXPECT_TRUE(fs::exists(org_folder() / "a" / "org.json"));
}

TEST_F(TeamCommandsTest, ChecksComeInOrderAndEveryChangeIsJournalled) {
  session_.config.project_root.reset();
  EXPECT_EQ(team("delete a"), "❌ 未配置项目根（config.project_root），无法管理团队。");
  EXPECT_TRUE(team("create").starts_with("❌ 参数错误：\n"));
  session_.config.project_root = project_.path().string();

  EXPECT_EQ(team("show nope"), "❌ 团队 `nope` 不存在");
  EXPECT_TRUE(team("create a 名 --members developer,nobody").starts_with("❌ 未知 Agent `nobody`；可用 Agent: "));
  ASSERT_TRUE(team("create a 名 --members developer,reviewer").starts_with("✅ 团队已创建\n"));
  EXPECT_NE(journal("a").find(R"("action":"create","event":"admin_action","org_id":"a","source":"slash")"),
            std::string::npos);
  EXPECT_TRUE(team("show a").starts_with("团队 `a`（名）\n协调: developer\n角色 2 个: developer, Reviewer\n"));
  EXPECT_EQ(team("delete a"), "❌ 删除团队必须显式传 --yes（只会移到 .zelt-agent/org/.trash/，可恢复）。");

  // A change whose journal entry fails stays and says so; a deletion does not happen at all.
  services_.journal_refusal = "磁盘满";
  EXPECT_TRUE(team("update a --coordinator reviewer").ends_with("\n⚠️ 审计写入失败: 磁盘满"));
  EXPECT_EQ(team("delete a --yes"), "❌ 审计写入失败：磁盘满");
  EXPECT_TRUE(fs::exists(org_folder() / "a" / "org.json"));
  services_.journal_refusal.reset();

  put_item("a", "w1", "planned", "2026-01-01 00:00:00");
  EXPECT_EQ(team("delete a --yes"), "❌ 团队 `a` 还有 1 个未完成工作项；确认后传 force=true：\nw1 [planned] 题");
  EXPECT_TRUE(team("delete a --yes --force").starts_with("✅ 团队 `a` 已移到 .zelt-agent/org/.trash/a-"));
  EXPECT_FALSE(fs::exists(org_folder() / "a"));
}

TEST_F(TeamCommandsTest, UseAndOffBindAsTheOrgCommandDoes) {
  ASSERT_TRUE(team("create a 名 --members developer").starts_with("✅"));
  const std::string used = team("use a");
  EXPECT_EQ(session_.org_id, "a");
  session::Session other;
  other.config = session_.config;
  EXPECT_EQ(used, org_binding_command_reply(other, OrgBind{"a"}, services_));
  EXPECT_EQ(team("off"), org_binding_command_reply(other, OrgUnbind{}, services_));
  EXPECT_FALSE(session_.org_id);
}

TEST_F(TeamCommandsTest, RemoteRoomsAreTheTeamRoomsOwnAndNeverReadTheProjectRoot) {
  session_.config.project_root.reset();
  EXPECT_EQ(room("log 7", "telegram:1"), "团队房间回复");
  services_.bound = false;
  EXPECT_EQ(room("", "telegram:1"), "当前聊天未绑定团队；请管理员把本会话 source 加入 org.json channels[].im_sources。");
  EXPECT_EQ(services_.calls, (std::vector<std::string>{"telegram:1 /room log 7", "telegram:1 /room status"}));
  EXPECT_EQ(room("kick", "telegram:1"), "❌ 未知子命令 `kick`\n用法：/room [status|log [n]|roles]");
  EXPECT_EQ(room(""), "未配置项目根，无法查看团队房间。");
}

TEST_F(TeamCommandsTest, LocalRoomsShowTheBoundTeamsItemsLogAndRoles) {
  EXPECT_EQ(room(""), "当前会话未绑定团队；先用 /org <id> 绑定。");
  ASSERT_TRUE(team("create a 名 --members developer,reviewer").starts_with("✅"));
  session_.org_id = " a ";
  EXPECT_EQ(room("log"), "团队暂无工作项房间。");
  EXPECT_EQ(room("roles"), "- developer (developer) → agent=developer\n- reviewer (Reviewer) → agent=reviewer");

  for (int i = 0; i < 15; ++i) put_item("a", fmt::format("w{:02}", i), "planned", fmt::format("2026-01-01 00:00:{:02}", i));
  put_item("a", "closed", "done", "2025-01-01 00:00:00");
  const std::string status = room("status");
  EXPECT_TRUE(status.starts_with("团队 a · 未关闭工作项 15\n- w14 [planned] 题 · room=w14\n")) << status;
  EXPECT_EQ(std::count(status.begin(), status.end(), '\n'), 12);
  EXPECT_EQ(room("log 5"), "房间 a/w14\nlog a/w14 5");

  session_.org_id = "gone";
  EXPECT_EQ(room("roles"), "团队定义读取失败。");
}

TEST(TeamCommandsWiring, TheExecutorRunsTheTeamAndRoomRows) {
  session::Session session;
  session.config.prompt_language = config::PromptLanguage::Zh;
  EXPECT_EQ(run_slash_command(session, cmd::Team{TeamList{}}, std::nullopt),
            "❌ 未配置项目根（config.project_root），无法管理团队。");
  EXPECT_EQ(run_slash_command(session, cmd::Room{RoomStatus{}}, std::nullopt), "未配置项目根，无法查看团队房间。");
  // Without the team rooms in this build a remote "/room" says so.
  EXPECT_EQ(run_slash_command(session, cmd::Room{RoomStatus{}}, "telegram:1"),
            "团队房间在此构建中不可用");
}

}  // namespace
}  // namespace zelt::slash
