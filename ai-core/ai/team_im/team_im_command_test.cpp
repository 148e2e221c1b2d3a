#include "ai/team_im/team_im_command.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"
#include "ai/tasks/task_confirm_queue.hpp"
#include "ai/team_im/room_log.hpp"
#include "ai/team_im/team_im_fixture.hpp"
#include "ai/team_im/team_route.hpp"
#include "base/time.hpp"

namespace zelt::team_im {
namespace {

using agent_org::OrgChannel;
using testing::team_im_item;
using testing::team_im_org;

constexpr std::string_view kChat = "telegram:42";
constexpr std::string_view kNotBound =
    "当前聊天未绑定团队。请在项目的 org.json 里把本会话 source 加入 `channels[].im_sources`（管理员配置），再发 /room。";
constexpr std::string_view kNoProject = "未打开项目，无法使用团队绑定。";
constexpr std::string_view kNothingApprovable = "未找到可授权的待确认项（id 错误、已处理、已过期，或不属于本聊天）。";

// A waiting call of task t-{n}, approvable from `sources`, queued at `created_at`.
tasks::PendingTaskToolConfirm chat_command_pending(std::string id, std::vector<std::string> sources,
                                                   std::int64_t created_at, std::int64_t expires_at) {
  tasks::PendingTaskToolConfirm entry;
  entry.id = std::move(id);
  entry.task_id = "t-" + entry.id;
  entry.task_name = "Task " + entry.id;
  entry.tool_name = "write_file";
  entry.summary = "write notes.md";
  entry.created_at = created_at;
  entry.expires_at = expires_at;
  entry.approval_sources = std::move(sources);
  return entry;
}

std::int64_t chat_command_now() { return static_cast<std::int64_t>(base::unix_now_secs()); }

// Organisation "acme" whose channel "ops" (mode open, default role dev, only dev allowed) lists
// chat 42; the approval worker's starts are noted instead of run.
class TeamImCommands : public testing::TeamImProject {
 protected:
  TeamImCommands() {
    write_org(team_im_org("acme", {{.id = "ops",
                                    .im_sources = {std::string(kChat)},
                                    .mode = "open",
                                    .allowed_roles = {"dev"},
                                    .default_role = "dev"}}));
    config_.project_root = project().string();
    config_.prompt_language = config::PromptLanguage::Zh;
    (void)tasks::write_pending_confirms({});
  }
  ~TeamImCommands() override { (void)tasks::write_pending_confirms({}); }

  std::optional<std::string> say(std::string_view text, std::string_view source = kChat) {
    return handle_team_im_command(config_, source, text, [this](const tasks::PendingTaskToolConfirm& entry, std::string s) {
      started_.push_back(entry.id + " " + s);
      return true;
    });
  }
  std::string reply(std::string_view text, std::string_view source = kChat) {
    auto answer = say(text, source);
    EXPECT_TRUE(answer) << text;
    return answer.value_or("");
  }
  std::vector<agent_org::RoomEvent> events(std::string_view room) const {
    return read_room_events(project(), "acme", room, 100);
  }
  void queue(std::vector<tasks::PendingTaskToolConfirm> entries) const {
    ASSERT_TRUE(tasks::write_pending_confirms(entries));
  }

  config::AiConfig config_;
  std::vector<std::string> started_;
};

TEST_F(TeamImCommands, OnlyTheCommandWordsAreCommandsWhateverTheirCaseAndBotSuffix) {
  const struct {
    const char* text;
    bool command;
  } cases[] = {{"/room", true},          {"  /ROOM@zelt_bot  ", true}, {"/房间", true},      {"/Pending@bot", true},
               {"/待授权", true},        {"/拒绝", true},              {"/rooms", false},    {"/binding", false},
               {"/room2", false},        {"room", false},              {"hello /room", false}, {"", false},
               {"@bot /room", false},    {"/roo", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(say(c.text).has_value(), c.command);
  }
}

TEST_F(TeamImCommands, RoomShowsTheStatusTheLogAndTheRoles) {
  write_item("acme", team_im_item("w1", "planned"));
  write_item("acme", team_im_item("w2", "done"));
  write_item("acme", team_im_item("w3", "blocked"));
  const std::string status = "团队 acme · 频道 ops · mode=open · default_role=dev · room=lobby · 未关闭工作项=2";
  EXPECT_EQ(reply("/room"), status);
  EXPECT_EQ(reply("/room status"), status);
  EXPECT_EQ(reply("/房间 状态"), status);
  EXPECT_EQ(reply("/room foo"), "用法：/bind [工作项] · /unbind · /room [status|log [n]|roles]");
  EXPECT_EQ(reply("/room roles"), "- dev → dev-agent · tools=");

  config_.prompt_language = config::PromptLanguage::En;
  EXPECT_EQ(reply("/room"), "Team acme · channel ops · mode=open · default_role=dev · room=lobby · open items=2");
  EXPECT_EQ(reply("/room foo"), "Usage: /bind [work_item] · /unbind · /room [status|log [n]|roles]");
}

TEST_F(TeamImCommands, RoomLogCountsAreReadLeniently) {
  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(append_room_event(project(), "acme", "lobby", "message_in", kChat, fmt::format("m{}", i), std::nullopt));
  const struct {
    const char* text;
    std::size_t lines;
  } cases[] = {{"/ROOM@bot LOG 7", 7}, {"/room log 0", 1},  {"/room log 500", 50}, {"/room log x", 20},
               {"/room log", 20},      {"/room log +3", 3}, {"/room log +", 20},   {"/room log -2", 20},
               {"/room log 99999999999999999999999", 20},   {"/房间 日志 2", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = reply(c.text);
    ASSERT_TRUE(text.starts_with("房间日志 acme/lobby\n")) << text;
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), c.lines);
    EXPECT_TRUE(text.ends_with("message_in: m59")) << text;
  }
}

TEST_F(TeamImCommands, BindListsOpenItemsAndMovesTheChatIntoTheItemsRoom) {
  EXPECT_EQ(reply("/bind"), "团队暂无未关闭工作项。");
  for (int i = 10; i < 22; ++i) write_item("acme", team_im_item(fmt::format("w{}", i), "planned"));
  write_item("acme", team_im_item("w99", "done"));
  write_item("acme", team_im_item("bad", "planned", "bad room!"));
  const std::string listing = reply("/bind");
  ASSERT_TRUE(listing.starts_with("绑定格式：/bind <工作项 id>\n\n- w21 [planned] Title w21 · room=w21\n")) << listing;
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 2 + 9) << "ten items listed";
  EXPECT_EQ(listing.find("w99"), std::string::npos);

  EXPECT_EQ(reply("/bind nope"), "工作项 `nope` 不存在。");
  EXPECT_EQ(reply("/bind bad"), "工作项房间 id 非法：非法 id `bad room!`（只允许字母/数字/-/_）");
  EXPECT_TRUE(load_team_bindings(project()).empty());

  EXPECT_EQ(reply("/bind w12"), "✅ 已绑定到团队 acme / 工作项 w12（planned）；之后消息进入房间 w12。\n发 /unbind 退出任务房间。");
  const auto bindings = load_team_bindings(project());
  ASSERT_EQ(bindings.size(), 1u);
  EXPECT_EQ(bindings[0].source, kChat);
  EXPECT_EQ(bindings[0].room_id, "w12");
  EXPECT_EQ(resolve_team_route(project(), kChat)->room_id, "w12");
  const auto bound = events("w12");
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_EQ(bound[0].kind, "bind");
  EXPECT_EQ(bound[0].actor, kChat);
  EXPECT_EQ(bound[0].text, "聊天绑定到工作项 w12（Title w12）");
  EXPECT_EQ(bound[0].work_item_id, "w12");
  EXPECT_EQ(reply("/room"), "团队 acme · 频道 ops · mode=open · default_role=dev · room=w12 · 未关闭工作项=13");

  // Binding again replaces the chat's binding; unbinding logs in the room it leaves.
  config_.prompt_language = config::PromptLanguage::En;
  EXPECT_EQ(reply("/bind w13"),
            "✅ Bound to team acme / work item w13 (planned); messages now go to room w13.\nUse /unbind to return to the "
            "team lobby.");
  ASSERT_EQ(load_team_bindings(project()).size(), 1u);
  EXPECT_EQ(reply("/unbind"), "✅ Left the work-item room; messages return to team acme's lobby.");
  EXPECT_TRUE(load_team_bindings(project()).empty());
  const auto left = events("w13");
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[1].kind, "unbind");
  EXPECT_EQ(left[1].text, "聊天解除任务房间绑定（团队仍绑定）");
  EXPECT_EQ(left[1].work_item_id, std::nullopt);

  // Without a binding the reply is the same and nothing is logged.
  config_.prompt_language = config::PromptLanguage::Zh;
  EXPECT_EQ(reply("/解绑"), "✅ 已退出任务房间；消息回到团队 acme 的 lobby。");
  EXPECT_EQ(events("w13").size(), 2u);
  EXPECT_TRUE(events("lobby").empty());
}

TEST_F(TeamImCommands, RoomCommandsNeedAProjectAndARouteButApprovalsDoNot) {
  for (const char* text : {"/bind", "/unbind", "/room", "/room log 3"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(reply(text, "telegram:7"), kNotBound);
  }
  EXPECT_EQ(reply("/pending", "telegram:7"), "当前聊天没有待授权项。");
  config_.prompt_language = config::PromptLanguage::En;
  EXPECT_EQ(reply("/room", "telegram:7"),
            "This chat is not bound to a team. Ask an admin to add this source to `channels[].im_sources` in the project "
            "org.json, then retry /room.");
  config_.project_root.reset();
  EXPECT_EQ(reply("/bind w1"), "No project open; team binding is unavailable.");
  config_.prompt_language = config::PromptLanguage::Zh;
  EXPECT_EQ(reply("/room"), kNoProject);
  EXPECT_EQ(reply("/pending"), "当前聊天没有待授权项。");
  EXPECT_EQ(reply("/approve x"), kNothingApprovable);
}

TEST_F(TeamImCommands, PendingListsTheTenNewestOfTheChatsLiveCalls) {
  const std::int64_t now = chat_command_now();
  std::vector<tasks::PendingTaskToolConfirm> entries;
  for (int i = 0; i < 12; ++i)
    entries.push_back(chat_command_pending(fmt::format("p{:02}", i), {std::string(kChat)}, 1000 + i, i == 11 ? 0 : now + 590));
  entries.push_back(chat_command_pending("expired", {std::string(kChat)}, 5000, now - 1));
  entries.push_back(chat_command_pending("foreign", {"telegram:7"}, 5000, 0));
  queue(entries);

  const std::string text = reply("/pending");
  ASSERT_TRUE(text.starts_with("待授权（12 项）：\n- `p11` · 任务「Task p11」· 工具 `write_file` · 约 0 分钟后过期\n  write notes.md\n"
                               "- `p10` · 任务「Task p10」· 工具 `write_file` · 约 10 分钟后过期\n"))
      << text;
  EXPECT_TRUE(text.ends_with("\n\n回复 `/approve <id>` 或 `/deny <id>`。")) << text;
  EXPECT_NE(text.find("`p02`"), std::string::npos);
  EXPECT_EQ(text.find("`p01`"), std::string::npos) << "only the ten newest";
  EXPECT_EQ(text.find("expired"), std::string::npos);
  EXPECT_EQ(text.find("foreign"), std::string::npos);
  EXPECT_EQ(list_chat_pending_confirms(kChat).size(), 12u);
  EXPECT_EQ(list_chat_pending_confirms("telegram:4").size(), 0u);

  config_.prompt_language = config::PromptLanguage::En;
  EXPECT_TRUE(reply("/pending").starts_with(
      "Pending approvals (12):\n- `p11` · task \"Task p11\" · tool `write_file` · expires in ~0 min\n  write notes.md\n"));
}

TEST_F(TeamImCommands, ApproveStartsTheWorkerOnlyForACallTheChatMayApprove) {
  const std::int64_t now = chat_command_now();
  queue({chat_command_pending("live", {"telegram:9", std::string(kChat)}, 1, now + 600),
         chat_command_pending("expired", {std::string(kChat)}, 1, now - 5),
         chat_command_pending("foreign", {"telegram:7"}, 1, 0)});

  EXPECT_EQ(reply("/approve"), "用法：`/pending` 查看待授权；`/approve <id>` 批准；`/deny <id>` 拒绝。");
  EXPECT_EQ(reply("/deny  "), "用法：`/pending` 查看待授权；`/approve <id>` 批准；`/deny <id>` 拒绝。");
  for (const char* id : {"expired", "foreign", "unknown"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(reply(std::string("/approve ") + id), kNothingApprovable);
    EXPECT_FALSE(find_approvable_confirm(id, kChat));
  }
  EXPECT_TRUE(started_.empty());

  EXPECT_EQ(reply("/批准 live extra words"), "已收到批准（id `live`），正在执行工具并续跑任务；结果会发回本聊天。");
  EXPECT_EQ(started_, std::vector<std::string>{"live telegram:42"});
  EXPECT_TRUE(tasks::find_pending_confirm("live")) << "the worker takes the entry, not the command";

  config_.prompt_language = config::PromptLanguage::En;
  EXPECT_EQ(reply("/approve live"),
            "Approval received (id `live`); running the tool and resuming the task. The result will be sent back to this "
            "chat.");
  EXPECT_EQ(reply("/approve"), "Usage: `/pending` to list, `/approve <id>` to allow, `/deny <id>` to reject.");

  // A worker that cannot start is reported at once.
  const auto refused = handle_team_im_command(config_, kChat, "/approve live",
                                              [](const tasks::PendingTaskToolConfirm&, std::string) { return false; });
  EXPECT_EQ(refused, "⚠️ 批准任务「Task live」的工具 `write_file` 失败：审批线程启动失败");
}

TEST_F(TeamImCommands, DenyTakesTheCallOutAndRecordsTheReplyInTheRoom) {
  queue({chat_command_pending("d1", {std::string(kChat)}, 1, 0), chat_command_pending("d2", {"telegram:7"}, 1, 0)});
  EXPECT_EQ(reply("/deny d2"), "未找到可拒绝的待确认项（id 错误、已处理、已过期，或不属于本聊天）。");
  EXPECT_TRUE(tasks::find_pending_confirm("d2"));

  const std::string denied = "已拒绝任务「Task d1」的工具 `write_file`（id d1）。任务不会自动续跑。";
  EXPECT_EQ(reply("/拒绝 d1"), denied);
  EXPECT_FALSE(tasks::find_pending_confirm("d1"));
  const auto logged = events("lobby");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].kind, "task_approval");
  EXPECT_EQ(logged[0].actor, "system");
  EXPECT_EQ(logged[0].text, denied);

  config_.prompt_language = config::PromptLanguage::En;
  queue({chat_command_pending("d3", {std::string(kChat)}, 1, 0)});
  EXPECT_EQ(reply("/deny d3"), "Rejected tool `write_file` for task \"Task d3\" (id d3). The task will not resume automatically.");
  EXPECT_EQ(reply("/deny d3"), "No rejectable item found (unknown id, already handled, expired, or not bound to this chat).");
}

}  // namespace
}  // namespace zelt::team_im
