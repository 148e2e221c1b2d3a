#include "ai/slash/slash_command.hpp"

#include <gtest/gtest.h>

namespace zelt::slash {
namespace {

using permissions::PermissionAutoMode;
using Kind = MissingArgumentKind;

struct Case {
  const char* line;
  std::optional<SlashCommand> expected;
};

void expect_cases(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto got = parse_slash_command(c.line);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->index(), c.expected->index());
      EXPECT_TRUE(*got == *c.expected);
    }
  }
}

const std::optional<SlashCommand> kNone = std::nullopt;

TEST(NormalizeSlashLine, DropsBotMentionsAfterAsciiNames) {
  const struct { const char* line; const char* normalized; } cases[] = {
      {"  /status@helper_bot ", "/status"},
      {"/steer@helper_bot  go left ", "/steer go left"},
      {"/a-b@x", "/a-b@x"},
      {"/@x", "/@x"},
      {"\u3000hello\u3000", "hello"},
      {"/new@bot\u3000title", "/new title"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(normalize_slash_line(c.line), c.normalized);
  }
}

TEST(ParseSlashCommand, LinesThatAreNotCommands) {
  expect_cases({{"", kNone},
                {"   ", kNone},
                {"\u3000", kNone},
                {"hello", kNone},
                {"/HELP", kNone},
                {"\uFF0Fhelp", kNone},
                {"/ help", kNone},
                {"?help", kNone},
                {"！help", kNone},
                {"!help", kNone},
                {"66", kNone},
                {"/orgx", kNone},
                {"/roomx", kNone},
                {"/房间:log", kNone},
                {"/新话题 标题", kNone},
                {"/delx", kNone},
                {"/del:3", kNone},
                {"/resume:x", kNone},
                {"/journal 确认", kNone},
                {"/journalx", kNone},
                {"/context x", kNone},
                {"/contextdecisions", kNone},
                {"/context decisions 3", kNone},
                {"/delegatex", kNone},
                {"切换 x dev", kNone},
                {"切换 agent", kNone},
                {"/teamx", kNone}});
}

TEST(ParseSlashCommand, AgentsTopicsAndLongerWordsFirst) {
  expect_cases({{"/agents", cmd::ListAgents{}},
                {"列出 agent", cmd::ListAgents{}},
                {"/agent", cmd::MissingArgument{Kind::AgentId}},
                {"/agent dev", cmd::SwitchAgent{"dev"}},
                {"/agent:dev", cmd::SwitchAgent{"dev"}},
                {"/agent: dev", cmd::SwitchAgent{"dev"}},
                {"/agentdev", cmd::SwitchAgent{"dev"}},
                {"/agentsx", cmd::SwitchAgent{"sx"}},
                {"切换 agent developer", cmd::SwitchAgent{"developer"}},
                {"切换agent developer", cmd::SwitchAgent{"developer"}},
                {"切换 灵魂 x", cmd::SwitchAgent{"x"}},
                {"/topics", cmd::Topics{}},
                {"/topic", cmd::MissingArgument{Kind::TopicTitle}},
                {"/new", cmd::MissingArgument{Kind::TopicTitle}},
                {"/news", cmd::NewTopic{"s"}},
                {"/new: 周报 ", cmd::NewTopic{"周报"}},
                {"新建话题", cmd::MissingArgument{Kind::TopicTitle}},
                {"/planmode", cmd::PlanMode{PlanModeSetting::Status}},
                {"/planmode on", cmd::PlanMode{PlanModeSetting::On}},
                {"/plan-first off", cmd::PlanMode{PlanModeSetting::Off}},
                {"/plan", cmd::Plan{PlanAction::Show}},
                {"/plan ok", cmd::Plan{PlanAction::Approve}},
                {"/plan no", cmd::Plan{PlanAction::Reject}},
                {"/plan approve now", cmd::Plan{PlanAction::Show}},
                {"/plan APPROVE", cmd::Plan{PlanAction::Show}},
                {"/planapprove", cmd::Plan{PlanAction::Approve}}});
}

TEST(ParseSlashCommand, SimpleWordsAndForms) {
  expect_cases({{"/start", cmd::Start{}},
                {"开始", cmd::Start{}},
                {"/?", cmd::Help{}},
                {"帮助", cmd::Help{}},
                {"/status", cmd::Status{}},
                {"/statusbar", cmd::Status{}},
                {"/status@helper_bot", cmd::Status{}},
                {"状态", cmd::Status{}},
                {"/c", cmd::Clear{}},
                {"清空对话", cmd::Clear{}},
                {"6", cmd::Abort{}},
                {"6 ", cmd::Abort{}},
                {"中断", cmd::Abort{}},
                {"/compress", cmd::Compress{}},
                {"/compact", cmd::Compact{}},
                {"/del", cmd::DeleteTopic{}},
                {"/del 3", cmd::DeleteTopic{"3"}},
                {"/deleted", cmd::DeleteTopic{"d"}},
                {"/delete:x", cmd::DeleteTopic{":x"}},
                {"删除话题", cmd::DeleteTopic{}},
                {"/resume", cmd::Resume{}},
                {"/resume last", cmd::Resume{"last"}},
                {"/fork", cmd::Fork{}},
                {"/分支 实验", cmd::Fork{"实验"}},
                {"/cost", cmd::Cost{}},
                {"/成本", cmd::Cost{}},
                {"接着做", cmd::Continue{}},
                {"话题列表", cmd::Topics{}},
                {"/tool-grants", cmd::ToolGrants{}},
                {"/revoke-tool", cmd::RevokeTool{""}},
                {"/revoke-tool  shell ", cmd::RevokeTool{"shell"}},
                {"/config reload", cmd::Config{}},
                {"/steer", cmd::MissingArgument{Kind::SteerText}},
                {"/steer@helper_bot  go left", cmd::Steer{"go left"}},
                {"/纠偏 先写测试", cmd::Steer{"先写测试"}},
                {"/search", cmd::MissingArgument{Kind::SearchQuery}},
                {"/search:x", cmd::Search{":x"}},
                {"/searchfoo", cmd::Search{"foo"}},
                {"/搜索 报错", cmd::Search{"报错"}},
                {"/tools", cmd::MissingArgument{Kind::ToolsSubcommand}},
                {"/dreaming", cmd::Dreaming{DreamingAction::Status}},
                {"/dreamingsweep", cmd::Dreaming{DreamingAction::Sweep}},
                {"/dreaming:sweep", cmd::Dreaming{DreamingAction::Status}},
                {"/dreaming promote", cmd::Dreaming{DreamingAction::Promote}},
                {"/mcp", cmd::Mcp{McpAction::List}},
                {"/mcp 重载", cmd::Mcp{McpAction::Reload}},
                {"/技能", cmd::Skills{SkillList{}}}});
}

TEST(ParseSlashCommand, OrgRoomModeDelegateContextJournal) {
  expect_cases({{"/org", cmd::Org{OrgShow{}}},
                {"/org off", cmd::Org{OrgUnbind{}}},
                {"/org 解绑", cmd::Org{OrgUnbind{}}},
                {"/org acme", cmd::Org{OrgBind{"acme"}}},
                {"/org:acme", cmd::Org{OrgBind{"acme"}}},
                {"/org OFF", cmd::Org{OrgBind{"OFF"}}},
                {"/org  acme corp", cmd::Org{OrgBind{"acme corp"}}},
                {"/room", cmd::Room{RoomStatus{}}},
                {"/room log 7", cmd::Room{RoomLog{7}}},
                {"/room LOG", cmd::Room{RoomLog{20}}},
                {"/room: roles", cmd::Room{RoomRoles{}}},
                {"/room kick", cmd::Room{RoomError{"未知子命令 `kick`\n用法：/room [status|log [n]|roles]"}}},
                {"/房间 日志 3", cmd::Room{RoomLog{3}}},
                {"/mode", cmd::Mode{ModeShow{}}},
                {"/mode Read-Only", cmd::Mode{ModeSet{PermissionAutoMode::ReadOnly}}},
                {"/模式 ci", cmd::Mode{ModeSet{PermissionAutoMode::Unattended}}},
                {"/mode ro", cmd::Mode{ModeUnknown{"ro"}}},
                {"/mode 只读", cmd::Mode{ModeUnknown{"只读"}}},
                {"/mode off x", cmd::Mode{ModeUnknown{"off x"}}},
                {"/delegate", cmd::DelegationStatus{}},
                {"/delegate ALLOW", cmd::SetDelegation{true}},
                {"/delegate 禁止", cmd::SetDelegation{false}},
                {"/delegate allow now", cmd::DelegationStatus{}},
                {"/delegate yes", cmd::DelegationStatus{}},
                {"/context", cmd::Context{ContextOverview{}}},
                {"/上下文决策", cmd::Context{ContextDecisions{}}},
                {"/context decisions", cmd::Context{ContextDecisions{}}},
                {"/context summary", cmd::Context{ContextSummary{}}},
                {"/context summary 3", cmd::Context{ContextSummary{3}}},
                {"/上下文 摘要 12", cmd::Context{ContextSummary{12}}},
                {"/context summary x", cmd::Context{ContextOverview{}}},
                {"/journal", cmd::JournalCleanup{false}},
                {"/journal 清理", cmd::JournalCleanup{false}},
                {"/journal cleanup confirm", cmd::JournalCleanup{true}},
                {"/journal 清理确认", cmd::JournalCleanup{true}}});
}

TEST(ParseRoomCommand, CountsAreClampedOrDefaulted) {
  const struct { const char* argument; std::size_t count; } cases[] = {
      {"log 0", 1}, {"log 999", 50}, {"log abc", 20}, {"日志", 20}, {"log +5", 5},
      {"log 99999999999999999999999", 50}, {"log -3", 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(parse_room_command(c.argument), RoomCommand{RoomLog{c.count}});
  }
}

// Any bytes at all, broken UTF-8 included, give a command or nothing.
TEST(ParseSlashCommand, NeverFailsOnBrokenBytes) {
  for (const char* line : {"/team create \xff \xfe", "/agent\xc3", "/steer \xe3\x80", "\xe5\x88", "/wf approve \xff"}) {
    SCOPED_TRACE(line);
    (void)parse_slash_command(line);
    (void)normalize_slash_line(line);
  }
}

}  // namespace
}  // namespace zelt::slash
