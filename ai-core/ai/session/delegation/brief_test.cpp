#include "ai/session/delegation/brief.hpp"

#include <gtest/gtest.h>

#include "ai/agents/builtin_agents.hpp"
#include "ai/session/history_sanitizer.hpp"
#include "ai/session/session.hpp"
#include "base/text_find.hpp"

namespace zelt::delegation {
namespace {

using base::contains;

TEST(DelegationBrief, RoleToolsAreJoinedWithTheIdeographicCommaInBothLanguages) {
  const std::vector<std::string> tools{"read_file", "search"};
  const std::string en = role_tool_permissions_section(tools, true);
  EXPECT_TRUE(en.starts_with("\n\n[Role tool permissions] You may only use: read_file、search.\n")) << en;
  EXPECT_TRUE(en.ends_with("hand the coordinator the complete content/result to persist."));
  const std::string zh = role_tool_permissions_section(tools, false);
  EXPECT_TRUE(zh.starts_with("\n\n【角色工具权限】你只能使用以下工具：read_file、search。\n"));
  EXPECT_TRUE(zh.ends_with("而不是含糊地说“已完成”。"));
}

TEST(DelegationBrief, TheWorktreeModeReadsExactWordsAndFallsBackOtherwise) {
  struct Case {
    std::optional<std::string_view> value;
    bool fallback;
    bool wanted;
  };
  const Case cases[] = {
      {std::nullopt, true, true}, {std::nullopt, false, false}, {" off ", true, false}, {"OFF", true, true},
      {"OFF", false, false},      {"per-task", false, true},    {"per_task", false, true}, {"on", false, true},
      {"true", false, true},      {"no", true, false},          {"none", true, false},     {"false", true, false},
      {"On", false, false},       {"", true, true},             {"maybe", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.value ? *c.value : "<none>") << " / " << c.fallback);
    EXPECT_EQ(parse_worktree_mode(c.value, c.fallback), c.wanted);
  }
}

TEST(DelegationBrief, TheWorkspaceSectionNamesTheWorktreeOrItsAbsenceThenTheNetworkNote) {
  const std::filesystem::path root("/home/u/proj");
  const std::filesystem::path tree("/home/u/.wt/coder-1");
  const std::string zh = workspace_section(tree, root, false, true);
  EXPECT_TRUE(zh.starts_with("\n\n【隔离工作区】请在 `/home/u/.wt/coder-1` 内修改文件（git worktree，项目根 `/home/u/proj` "
                             "的完整检出）。任务里若给的是项目根下的绝对路径，读写时把该前缀换成工作区路径。"
                             "任务成功后会自动提交并合并回主仓库；失败或冲突则保留此目录。\n\n【网络与沙箱】"))
      << zh;
  EXPECT_TRUE(contains(workspace_section(tree, root, false, false), "任务成功后**不会自动合并**"));
  EXPECT_TRUE(contains(workspace_section(tree, root, true, false),
                       "swap that prefix for the workspace path when reading or writing. On success the changes are "
                       "**not merged automatically**"));
  EXPECT_TRUE(contains(workspace_section(tree, root, true, true), "On success the changes are committed and merged back"));

  const std::string failed = workspace_section(std::nullopt, root, true, true);
  EXPECT_TRUE(failed.starts_with("\n\n[No isolated workspace] The project root `/home/u/proj` is not under git"));
  const auto network = failed.find("\n\n[Network and sandbox] The sub-agent shell may run in an OS sandbox");
  ASSERT_NE(network, std::string::npos);
  EXPECT_GT(network, 0u) << "the network note follows the missing-workspace text";
  EXPECT_TRUE(failed.ends_with("(sub-agents have no browser permission by default)."));
  EXPECT_FALSE(contains(failed, "On success"));
  EXPECT_TRUE(workspace_section(std::nullopt, root, false, true).starts_with("\n\n【无隔离工作区】项目根 `/home/u/proj` 未纳入"));
}

TEST(DelegationBrief, OnlyTheExactFirstmateIdKeepsMergesForTheUser) {
  EXPECT_FALSE(auto_merge_for("firstmate"));
  EXPECT_TRUE(auto_merge_for("Firstmate"));
  EXPECT_TRUE(auto_merge_for("assistant"));
  EXPECT_TRUE(auto_merge_for(""));
}

TEST(DelegationBrief, AgentTeamsListEachProfileOnceInByteOrder) {
  session::Session session;
  session.config.prompt_language = config::PromptLanguage::En;
  const auto builtins = agents::builtin_agent_profile(config::PromptLanguage::En);
  ASSERT_FALSE(builtins.empty());
  config::AgentProfile same;
  same.id = builtins[0].id;
  same.name = builtins[0].name;
  config::AgentProfile own;
  own.id = "aaa";
  own.name = "Aardvark";
  session.config.custom_agents = {same, own};
  const std::string section = agent_teams_section(session);
  EXPECT_TRUE(section.starts_with("\n\n【Agent Teams】与主 Agent 共享任务板；可并行委派不同成员。\n成员：Aardvark(aaa), "))
      << "one Chinese text in an English session too; sorted by bytes";
  const std::string entry = builtins[0].name + "(" + builtins[0].id + ")";
  const auto first = section.find(entry);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(section.find(entry, first + 1), std::string::npos) << "a configured copy of a built-in is listed once";
  EXPECT_TRUE(section.ends_with("program 下可用 `team/role` 派给子团队成员；普通团队不能跨团队。"));
}

TEST(DelegationBrief, ForkNoteAndOutputRequirement) {
  EXPECT_EQ(context_fork_note(), "\n\n【context_fork 模式】你在父任务上下文中执行，勿发起子委派或修改全局配置。");
  EXPECT_EQ(output_requirement_section("  {\"status\": \"...\"}\n"), "\n\n【结构化输出要求】\n{\"status\": \"...\"}");
  EXPECT_EQ(output_requirement_section(" \n "), "");
}

chat::ChatMessage call_message(std::string id) {
  chat::ChatMessage m = chat::text_message("assistant", "");
  m.content.reset();
  m.tool_calls = std::vector<chat::ToolCall>{{id, "function", {"read_file", "{}", std::nullopt}}};
  return m;
}

chat::ChatMessage result_message(std::string id) {
  chat::ChatMessage m = chat::text_message("tool", "ok");
  m.tool_call_id = std::move(id);
  return m;
}

TEST(DelegationBrief, AForkedStartTakesTheParentsRecentRepairedMessagesThenTheBrief) {
  session::History parent;
  for (int i = 0; i < 5; ++i) {
    parent.push_back(chat::text_message("user", "q" + std::to_string(i)));
    parent.push_back(chat::text_message("assistant", "a" + std::to_string(i)));
  }
  const session::History before = parent;
  const session::History started = forked_start_history(parent, "the brief");
  ASSERT_EQ(started.size(), 11u);
  EXPECT_TRUE(std::equal(parent.begin(), parent.end(), started.begin()));
  EXPECT_EQ(started.back(), chat::text_message("user", "the brief"));
  EXPECT_EQ(parent, before) << "the parent's list is not changed";

  // A long history whose cut falls between a call and its result: the copy is repaired.
  session::History long_parent;
  for (int i = 0; i < 30; ++i) long_parent.push_back(chat::text_message("user", "m" + std::to_string(i)));
  long_parent.push_back(call_message("c1"));
  for (int i = 0; i < 22; ++i) long_parent.push_back(chat::text_message("user", "n" + std::to_string(i)));
  long_parent.push_back(result_message("c1"));
  long_parent.push_back(call_message("c2"));  // never answered
  const session::History forked = forked_start_history(long_parent, "brief");
  EXPECT_TRUE(session::is_well_formed_history(forked));
  EXPECT_EQ(forked.back(), chat::text_message("user", "brief"));
  for (const auto& m : forked) EXPECT_FALSE(m.tool_calls && m.tool_calls->front().id == "c2") << "an unanswered call is dropped";

  EXPECT_EQ(isolated_start_history("only this"), session::History{chat::text_message("user", "only this")});
}

TEST(DelegationBrief, ResumeNotesCountTheRunAndListTheFiles) {
  DelegationProgress none;
  EXPECT_EQ(resume_note(none, false, 12, "  "),
            "【续跑】上一轮因工具轮次上限被暂停（本次已调用 12 次工具，共落盘 0 个文件）。任务目标不变；接着做，"
            "**不要重做已完成的部分**。");
  DelegationProgress wrote;
  wrote.files_written = {"a.md", "src/b.cpp"};
  EXPECT_EQ(resume_note(wrote, true, 30, "  finish the tests \n"),
            "【Resume】The previous run was paused at the tool-round limit (30 tool calls this run; 2 files written so "
            "far: a.md / src/b.cpp). The task goal is unchanged; continue and **do not redo what is already done**."
            "\nInstruction from the main agent: finish the tests");
  EXPECT_TRUE(resume_note(wrote, false, 1, "快点").ends_with("共落盘 2 个文件：a.md / src/b.cpp）。任务目标不变；接着做，"
                                                           "**不要重做已完成的部分**。\n主 Agent 的指示：快点"));
}

}  // namespace
}  // namespace zelt::delegation
