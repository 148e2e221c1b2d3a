#include "ai/session/delegation/round/tool_calls.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ai/session/delegation/end.hpp"
#include "ai/session/session.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/tasks/task_board_ops.hpp"
#include "ai/tool_catalog/execute/dispatch_testing.hpp"
#include "ai/tool_write/write_file_tool.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"

namespace zelt::delegation {
namespace {

using json = nlohmann::json;

// A running delegation "coder#1" of a session whose project is a temporary folder, with the real
// read and write tool bodies registered; its calls are answered by those tools.
class SubagentToolCallsTest : public tools::testing::ProjectFixture {
 protected:
  SubagentToolCallsTest() {
    config_.permissions.file.write = true;
    config_.prompt_language = config::PromptLanguage::Zh;
    tools::register_file_write_tool_bodies();
    write("notes.md", "端口是 8080");
    session.config = config_;
    session.conversation_id = "conv-1";
    ActiveDelegation d;
    d.agent_id = "coder";
    d.agent_name = "coder-name";
    d.map_key = kKey;
    d.task = "改端口";
    d.max_tool_calls = 20;
    session.active_delegations.emplace(kKey, std::move(d));
    add_delegation_board_task(session, kKey, "coder-name", "改端口");
    tasks::registry_add(*session.delegation_registry, kKey, "coder", "coder-name", "改端口");
  }

  static constexpr const char* kKey = "coder#1";

  static chat::ToolCall call(std::string id, std::string name, std::string arguments) {
    return {std::move(id), "function", {std::move(name), std::move(arguments), {}}};
  }
  // Handles the reply; whether the delegation still runs afterwards.
  bool handle(std::vector<chat::ToolCall> calls, std::optional<std::string> text = std::nullopt) {
    RoundModelReply reply;
    reply.text = std::move(text);
    reply.tool_calls = std::move(calls);
    session.config.task.delegation_auto_write_tools = auto_write;
    handle_subagent_tool_calls(session, context(), kKey, "coder", "coder-name", reply, now);
    return session.active_delegations.contains(kKey);
  }
  ActiveDelegation& entry() { return session.active_delegations.at(kKey); }
  // The tool messages of the delegation as "{call id} {text}".
  std::vector<std::string> tool_messages() {
    std::vector<std::string> out;
    for (const auto& m : entry().messages())
      if (m.role == "tool") out.push_back(m.tool_call_id.value_or("") + " " + (m.content_text() ? *m.content_text() : ""));
    return out;
  }
  std::string board_detail() const {
    for (const auto& top : tasks::snapshot_task_board(session.task_board))
      for (const auto& child : top.children)
        if (child.id == std::string("deleg-") + kKey) return child.detail;
    return "no board entry";
  }
  tasks::BackgroundAgentEntry registry() const {
    auto& registry = *session.delegation_registry;
    std::lock_guard lock(registry.mu);
    const auto found = registry.running.find(kKey);
    return found == registry.running.end() ? tasks::BackgroundAgentEntry{} : found->second;
  }
  std::string path(std::string_view relative) const { return (project_ / std::string(relative)).string(); }

  bool auto_write = false;
  std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
  session::Session session;
};

TEST_F(SubagentToolCallsTest, AWriteWaitsForTheUserUnlessSubAgentWritesRunOnTheirOwn) {
  const auto args = json{{"path", path("out.txt")}, {"content", "port=9090"}}.dump();

  EXPECT_TRUE(handle({call("c1", "write_file", args)}, "我来改"));
  EXPECT_TRUE(tool_messages().empty());
  EXPECT_FALSE(std::filesystem::exists(path("out.txt")));
  ASSERT_EQ(session.pending_tool_calls.size(), 1u);
  const auto& parked = session.pending_tool_calls.front();
  EXPECT_EQ(parked.call_id, "c1");
  EXPECT_EQ(parked.tool_name, "write_file");
  EXPECT_EQ(parked.delegation_id, std::optional<std::string>(kKey));
  EXPECT_EQ(parked.summary.rfind("[coder-name] ", 0), 0u) << parked.summary;
  EXPECT_EQ(board_detail(), "⏳ 等待授权 (1 项)");
  const auto status = registry();
  EXPECT_EQ(status.tool_rounds, 1u);
  EXPECT_EQ(status.tool_used, 1u);
  EXPECT_EQ(status.tool_max, 20u);
  EXPECT_EQ(status.streaming_output, "我来改");
  ASSERT_FALSE(status.recent_lines.empty());
  EXPECT_EQ(status.recent_lines.back(), "轮次 1: 0 自动 + 1 待确认");

  auto_write = true;
  const auto args2 = json{{"path", path("out2.txt")}, {"content", "port=9090"}}.dump();
  EXPECT_TRUE(handle({call("c2", "write_file", args2)}));
  EXPECT_EQ(session.pending_tool_calls.size(), 1u);
  EXPECT_EQ(tool_messages(), std::vector<std::string>{"c2 已写入 " + path("out2.txt")});
  std::ifstream written(path("out2.txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "port=9090");
  EXPECT_EQ(board_detail(), "🔧 1 项自动工具: ");
  EXPECT_EQ(registry().recent_lines.back(), "轮次 2: 1 自动 + 0 待确认");
}

TEST_F(SubagentToolCallsTest, EveryQueuedCallMovesTheConfirmationDeadlineAndCarriesTheEditPreview) {
  session::update_tool_call_services([](session::ToolCallServices& s) {
    s.precheck_edit = [](std::string_view tool, const json&, const tools::ToolContext&) {
      tools::PendingChangePreview preview;
      preview.tool = std::string(tool);
      return std::optional(preview);
    };
  });
  config_.task.remote_confirm_timeout_secs = 60;
  session.config = config_;
  handle({call("c1", "write_file", json{{"path", path("a.txt")}, {"content", "x"}}.dump())});
  EXPECT_EQ(session.parked.delegation_confirm_deadline, now + std::chrono::seconds(60));
  now += std::chrono::seconds(30);
  handle({call("c2", "write_file", json{{"path", path("b.txt")}, {"content", "y"}}.dump())});
  session::update_tool_call_services([](session::ToolCallServices& s) { s.precheck_edit = nullptr; });
  EXPECT_EQ(session.parked.delegation_confirm_deadline, now + std::chrono::seconds(60));
  ASSERT_EQ(session.pending_tool_calls.size(), 2u);
  for (const auto& parked : session.pending_tool_calls) {
    SCOPED_TRACE(parked.call_id);
    ASSERT_TRUE(parked.precheck);
    EXPECT_EQ(parked.precheck->tool, "write_file");
  }
}

TEST_F(SubagentToolCallsTest, BrokenArgumentsPassSilentlyAndTheNextCallRuns) {
  const auto read = json{{"path", path("notes.md")}}.dump();
  EXPECT_TRUE(handle({call("c1", "read_file", "{\"path\": "), call("c2", "read_file", read)}));
  const auto messages = tool_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("c2 ", 0), 0u);
  EXPECT_NE(messages[0].find("端口是 8080"), std::string::npos) << messages[0];
  EXPECT_EQ(entry().total_tool_calls, 1u);
  EXPECT_EQ(entry().progress.new_info_count, 1u);
  // The reply itself went first, with its calls.
  const auto& assistant = entry().messages().front();
  EXPECT_EQ(assistant.role, "assistant");
  EXPECT_FALSE(assistant.content);
  ASSERT_TRUE(assistant.tool_calls);
  EXPECT_EQ(assistant.tool_calls->size(), 2u);
}

TEST_F(SubagentToolCallsTest, AReadingRoundKeepsTheRoundCountAndAWritingOneAddsOne) {
  const struct {
    const char* name;
    std::vector<chat::ToolCall> calls;
    std::uint64_t rounds;
  } cases[] = {
      {"reads", {call("r1", "read_file", json{{"path", path("notes.md")}}.dump()),
                 call("r2", "list_directory", json{{"path", path("")}}.dump())}, 0},
      {"a write among reads", {call("w1", "read_file", json{{"path", path("notes.md")}, {"offset", 1}}.dump()),
                               call("w2", "write_file", json{{"path", path("c.txt")}, {"content", "z"}}.dump())}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    entry().tool_rounds = 0;
    handle(c.calls);
    EXPECT_EQ(entry().tool_rounds, c.rounds);
  }
}

// The delegation's plan step declares its paths: the sub-agent's write outside them is refused
// with the planner scope's text and nothing is written; inside them it is written.
TEST_F(SubagentToolCallsTest, ASubAgentWritesOnlyUnderItsPlanStepsPaths) {
  auto_write = true;
  entry().plan_paths = {"src/"};
  std::filesystem::create_directories(project_ / "src");
  EXPECT_TRUE(handle({call("c1", "write_file", json{{"path", path("docs/out.txt")}, {"content", "x"}}.dump()),
                      call("c2", "write_file", json{{"path", path("src/in.txt")}, {"content", "y"}}.dump())}));
  EXPECT_EQ(tool_messages(),
            (std::vector<std::string>{
                "c1 工具执行失败: 工具 `write_file` 错误: 规划器写范围：`docs/out.txt` 不在本步声明的 paths 内（允许：src）。请 "
                "revise 计划或缩小写入路径。",
                "c2 已写入 " + path("src/in.txt")}));
  EXPECT_FALSE(std::filesystem::exists(path("docs/out.txt")));
  EXPECT_TRUE(std::filesystem::exists(path("src/in.txt")));
}

// The severe loop fails the delegation before any of the calls runs.
TEST_F(SubagentToolCallsTest, ASevereLoopRunsNoneOfTheCalls) {
  const auto read = json{{"path", path("notes.md")}}.dump();
  EXPECT_FALSE(handle({call("a", "read_file", read), call("b", "read_file", read), call("c", "read_file", read),
                       call("d", "read_file", read), call("e", "read_file", read)}));
  ASSERT_EQ(session.delegations.size(), 1u);
  const auto& ended = session.delegations[0];
  EXPECT_EQ(ended.stop_reason, "failed");
  EXPECT_EQ(ended.calls, 0u);
  EXPECT_NE(ended.reply.find("严重工具循环"), std::string::npos) << ended.reply;
  EXPECT_TRUE(session.paused_delegations.empty());
}

// The call budget: the hint to stop calling tools from two thirds of it (the delegation goes on),
// a resumable pause once it is used up.
TEST_F(SubagentToolCallsTest, TheCallBudgetHintsFirstAndPausesTheDelegationWhenUsedUp) {
  entry().max_tool_calls = 10;
  for (int i = 0; i < 6; ++i) write(fmt::format("f{}.md", i), "x");
  std::vector<chat::ToolCall> six;
  for (int i = 0; i < 6; ++i) six.push_back(call(fmt::format("r{}", i), "read_file", json{{"path", path(fmt::format("f{}.md", i))}}.dump()));
  ASSERT_TRUE(handle(six));
  EXPECT_EQ(entry().total_tool_calls, 6u);
  EXPECT_NE(entry().messages().back().role, "tool");  // the hint came after the results
  EXPECT_TRUE(session.delegations.empty());

  std::vector<chat::ToolCall> four;
  for (int i = 0; i < 4; ++i) four.push_back(call(fmt::format("w{}", i), "list_directory", json{{"path", path("")}, {"depth", i + 1}}.dump()));
  EXPECT_FALSE(handle(four));
  ASSERT_EQ(session.delegations.size(), 1u);
  EXPECT_EQ(session.delegations[0].stop_reason, "limit");
  EXPECT_TRUE(session.paused_delegations.contains(kKey));
}

}  // namespace
}  // namespace zelt::delegation
