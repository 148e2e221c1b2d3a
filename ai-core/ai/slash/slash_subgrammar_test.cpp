#include <gtest/gtest.h>

#include "ai/slash/slash_command.hpp"

namespace zelt::slash {
namespace {

constexpr const char* kUnknownTeam = "未知子命令 `{}`\n用法：/team [show <id>|create …|update …|delete <id> --yes|use <id>|off]";

std::string unknown_team(std::string_view word) {
  std::string text = kUnknownTeam;
  return text.replace(text.find("{}"), 2, word);
}

template <typename Payload, typename Command>
void expect_sub(const char* line, const Payload& expected) {
  SCOPED_TRACE(line);
  const auto got = parse_slash_command(line);
  ASSERT_TRUE(got.has_value());
  const auto* command = std::get_if<Command>(&*got);
  ASSERT_NE(command, nullptr);
  if constexpr (std::is_same_v<Command, cmd::Team>) EXPECT_TRUE(command->action == expected);
  else if constexpr (std::is_same_v<Command, cmd::Checkpoint>) EXPECT_TRUE(command->action == expected);
  else EXPECT_TRUE(command->command == expected);
}

TEST(TeamGrammar, SubCommandsOptionsAndErrors) {
  const struct { const char* line; TeamAction expected; } cases[] = {
      {"/team", TeamList{}},
      {"/team list", TeamList{}},
      {"/team:list", TeamList{}},
      {"/team: use x", TeamUse{"x"}},
      {"/team LIST", TeamInvalid{unknown_team("LIST")}},
      {"/team --yes", TeamInvalid{unknown_team("--yes")}},
      {"/team use x y", TeamInvalid{"用法：/team use <id>"}},
      {"/team use --force x", TeamUse{"x"}},
      {"/team show", TeamInvalid{"用法：/team show <id>"}},
      {"/team show t1", TeamShow{"t1"}},
      {"/team create a 名 --template 调研 --members x,y --coordinator lead",
       TeamCreate{"a", "名", "调研", {"x", "y"}, "lead"}},
      {"/team create a b c", TeamCreate{"a", "b c", "", {}, ""}},
      {"/team create a",
       TeamInvalid{"用法：/team create <id> <名称> [--template 开发|调研|量化] [--members a,b] [--coordinator role]"}},
      {"/team create a b --members , ", TeamInvalid{"`--members` 不能为空（逗号分隔 Agent id）"}},
      {"/team update a --name", TeamInvalid{"参数 `--name` 缺少值"}},
      {"/team update a --name --force", TeamInvalid{"参数 `--name` 缺少值"}},
      {"/team update a --name -", TeamUpdate{"a", "-", std::nullopt, std::nullopt, false}},
      {"/team update a --members ,", TeamInvalid{"`--members` 不能为空（逗号分隔 Agent id）"}},
      {"/team update a --name n --name m", TeamUpdate{"a", "m", std::nullopt, std::nullopt, false}},
      {"/team update a --force", TeamUpdate{"a", std::nullopt, std::nullopt, std::nullopt, true}},
      {"/team update a --members  x,,y, --coordinator c",
       TeamUpdate{"a", std::nullopt, std::vector<std::string>{"x", "y"}, "c", false}},
      {"/team update a --name 新 名",
       TeamInvalid{"用法：/team update <id> [--name 名称] [--members a,b] [--coordinator role] [--force]"}},
      {"/team delete a --force --yes", TeamDelete{"a", true, true}},
      {"/team delete --yes a", TeamDelete{"a", true, false}},
      {"/team delete a", TeamDelete{"a", false, false}},
      {"/team delete", TeamInvalid{"用法：/team delete <id> --yes [--force]"}},
      {"/team off --x", TeamInvalid{"参数 `--x` 缺少值"}},
      {"/team off extra --unknown v", TeamOff{}},
  };
  for (const auto& c : cases) expect_sub<TeamAction, cmd::Team>(c.line, c.expected);
}

TEST(WorkflowGrammar, WordsFlagsAndReasons) {
  const struct { const char* line; WorkflowCommand expected; } cases[] = {
      {"/wf", WorkflowList{}},
      {"/wf list", WorkflowList{}},
      {"/wf sync", WorkflowSync{}},
      {"/wf sync x", WorkflowList{}},
      {"/workflowsync", WorkflowSync{}},
      {"/automation 草稿", WorkflowDrafts{}},
      {"/wf show  w1 ", WorkflowShow{"w1"}},
      {"/wf 查看 w1", WorkflowShow{"w1"}},
      {"/wf install https://example.org/p.zip", WorkflowInstall{"https://example.org/p.zip"}},
      {"/wf retry node a", WorkflowRetry{"node a"}},
      {"/wf approve x enable OVERWRITE", WorkflowApprove{"x", false, true, true}},
      {"/wf 批准 x 确认 启用", WorkflowApprove{"x", true, true, false}},
      {"/wf approve", WorkflowList{}},
      {"/wf reject x  why  not ", WorkflowReject{"x", "why  not"}},
      {"/wf 拒绝 x", WorkflowReject{"x", ""}},
      {"/wf reject", WorkflowList{}},
      {"/wf LIST", WorkflowList{}},
  };
  for (const auto& c : cases) expect_sub<WorkflowCommand, cmd::Workflow>(c.line, c.expected);
}

TEST(SkillGrammar, WordsInstallAndLoadByName) {
  const struct { const char* line; SkillCommand expected; } cases[] = {
      {"/skill", SkillList{}},
      {"/skills list", SkillList{}},
      {"/skill 重扫", SkillRescan{}},
      {"/skill archive", SkillArchive{}},
      {"/skill curator", SkillStats{}},
      {"/skill pin a b", SkillPin{"a b"}},
      {"/skill unpin a", SkillUnpin{"a"}},
      {"/skill install --force pkg-source", SkillInstall{"pkg-source", true}},
      {"/skill install src --force", SkillInstall{"src --force", false}},
      {"/skill install --force", SkillLoad{"install --force"}},
      {"/skill install", SkillLoad{"install"}},
      {"/skill pin", SkillLoad{"pin"}},
      {"/skill list x", SkillLoad{"list x"}},
      {"/skill LIST", SkillLoad{"LIST"}},
  };
  for (const auto& c : cases) expect_sub<SkillCommand, cmd::Skills>(c.line, c.expected);
  EXPECT_FALSE(parse_slash_command("/skillx").has_value());
}

TEST(ToolsCheckpointPairAllowGrammars, Cases) {
  const struct { const char* line; ToolsCommand expected; } tools[] = {
      {"/tools reload", ToolsReload{}}, {"/tools 市场", ToolsMarket{}}, {"/tools list", ToolsMarket{}},
      {"/tools install x y", ToolsInstall{"x y"}}};
  for (const auto& c : tools) expect_sub<ToolsCommand, cmd::Tools>(c.line, c.expected);
  for (const char* line : {"/tools", "/tools market x", "/tools install", "/tools RELOAD"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(parse_slash_command(line) == SlashCommand{cmd::MissingArgument{MissingArgumentKind::ToolsSubcommand}});
  }

  const struct { const char* line; CheckpointAction expected; } checkpoints[] = {
      {"/checkpoint", CheckpointList{}},
      {"/检查点 列表", CheckpointList{}},
      {"/checkpoint create", CheckpointCreate{""}},
      {"/checkpoint create  before refactor ", CheckpointCreate{"before refactor"}},
      {"/checkpoint show x y", CheckpointPreview{"x y"}},
      {"/checkpoint 预览 c1", CheckpointPreview{"c1"}},
      {"/checkpoint restore x", CheckpointUnknown{"restore x"}},
      {"/checkpoint list x", CheckpointUnknown{"list x"}},
      {"/checkpoint show", CheckpointUnknown{"show"}},
  };
  for (const auto& c : checkpoints) expect_sub<CheckpointAction, cmd::Checkpoint>(c.line, c.expected);

  const struct { const char* line; PairCommand expected; } pairs[] = {
      {"/pair", PairList{}},
      {"/pair approve", PairList{}},
      {"/pair reject", PairReject{""}},
      {"/pair rejectx", PairReject{"x"}},
      {"/pair revoke 3", PairRevoke{"3"}},
      {"/pair approve_plan", PairApprove{"_plan"}},
      {"/pair 1 2", PairApprove{"1 2"}},
      {"/pair all", PairApprove{"all"}},
      {"/pair Reject x", PairApprove{"Reject x"}},
  };
  for (const auto& c : pairs) expect_sub<PairCommand, cmd::Pair>(c.line, c.expected);

  const struct { const char* line; cmd::AllowTool expected; } allows[] = {
      {"/allow-tool", {"", "once"}},
      {"/allow-tool x", {"x", "once"}},
      {"/allow-tool x session extra", {"x", "session"}},
  };
  for (const auto& c : allows) {
    SCOPED_TRACE(c.line);
    EXPECT_TRUE(parse_slash_command(c.line) == SlashCommand{c.expected});
  }
}

}  // namespace
}  // namespace zelt::slash
