#include "agent/core/ide_bridge/ide_bridge.hpp"

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ai/session/ide_sync.hpp"
#include "base/channel.hpp"

namespace zelt::core {
namespace {

using namespace std::chrono_literals;

// The IDE end of one connection: every frame the bridge queues is taken at once (the queue's wake
// hook runs on the sending thread, right after the frame was accepted) and, when `answer` is set,
// answered into the pending-call table as the connection would answer a "tool.result".
class FakeIde {
 public:
  explicit FakeIde(std::size_t capacity = IdeOutboundQueue::kCapacity)
      : outbound(std::make_shared<IdeOutboundQueue>([this] { take(); }, capacity)),
        pending(std::make_shared<IdePendingCalls>()) {}

  std::shared_ptr<IdeBridge> bridge(IdeBridgeClock clock = {}) {
    return std::make_shared<IdeBridge>(outbound, pending, std::move(clock));
  }
  std::vector<WsEnvelope> sent() {
    std::lock_guard lock(mu);
    return frames;
  }

  std::shared_ptr<IdeOutboundQueue> outbound;
  std::shared_ptr<IdePendingCalls> pending;
  // What the IDE answers to a "tool.invoke"; nothing: it stays silent.
  std::optional<ToolResult> answer;
  // Called with each "tool.invoke" id instead of answering (set before the first call).
  std::function<void(const std::string&)> on_invoke;

 private:
  void take() {
    while (auto frame = outbound->try_take()) {
      {
        std::lock_guard lock(mu);
        frames.push_back(*frame);
      }
      if (frame->type != "tool.invoke") continue;
      if (on_invoke) on_invoke(*frame->id);
      if (answer) (void)pending->deliver_tool_result(*frame->id, tool_outcome(*answer));
    }
  }

  std::mutex mu;
  std::vector<WsEnvelope> frames;  // guarded by mu
};

// A thread that runs the closures given to it one after another, so a test can make one thread
// install a bridge, let another thread act, and come back to the first.
class Worker {
 public:
  Worker() : thread_([this] {
      while (auto job = jobs_.receive()) (*job)();
    }) {}
  ~Worker() {
    jobs_.close();
    thread_.join();
  }
  template <class F>
  auto run(F f) {
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto done = task->get_future();
    jobs_.send([task] { (*task)(); });
    return done.get();
  }

 private:
  base::Channel<std::function<void()>> jobs_;
  std::thread thread_;
};

class IdeBridgeTest : public ::testing::Test {
 protected:
  ~IdeBridgeTest() override {
    uninstall_ide_bridge();
    set_ide_capabilities({});
    tools::clear_ide_tool_executor();
    session::install_ide_sync_sink(nullptr);
  }
};

TEST(IdeCapabilityTable, NamesTheCapabilityOfEachIdeTool) {
  const struct {
    const char* tool;
    std::optional<std::string_view> capability;
  } cases[] = {
      {"open_file", "tabs"},           {"reload_document", "tabs"},       {"toggle_console", "tabs"},
      {"read_file", "document_read"},  {"search_in_files", "document_read"}, {"write_file", "document_write"},
      {"check_bg_shell", "shell"},     {"terminal_command", "terminal"},  {"new_notebook", "notebook"},
      {"notebook_run_cell", "notebook"}, {"notebook_", "notebook"},      {"invoke_extension", "extensions"},
      {"Open_File", std::nullopt},     {"run_shell", std::nullopt},       {"notebook", std::nullopt},
      {"memory_search", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(ide_capability_for_tool(c.tool), c.capability);
  }
}

TEST_F(IdeBridgeTest, TheGateFollowsTheRiskLevelAndTheDeclaredCapabilities) {
  const struct {
    std::vector<std::string> declared;
    const char* tool;
    bool supported;
  } cases[] = {
      // Nothing declared: every ordinary catalogue tool, also one without a capability.
      {{}, "open_file", true},
      {{}, "read_file", true},
      {{}, "memory_search", true},
      // Never a tool of another risk level, whatever the list says.
      {{}, "mcp_call", false},
      {{}, "update_workflow", false},
      {{}, "web_search", false},
      {{}, "no_such_tool", false},
      {{"mcp_call", "update_workflow"}, "mcp_call", false},
      // "tabs" only.
      {{"tabs"}, "open_file", true},
      {{"tabs"}, "read_file", false},
      // A tool named by itself.
      {{"read_file"}, "read_file", true},
      {{"read_file"}, "list_directory", false},
      // Capabilities of the flat names, legacy names normalised first.
      {{"notebook"}, "notebook_run_cell", true},
      {{"tabs"}, "notebook_run_cell", false},
      {{"shell"}, "run_shell", true},
      {{"terminal"}, "run_shell", false},
      {{"document_read"}, "list_dir", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tool << " with " << c.declared.size() << " declared");
    set_ide_capabilities(c.declared);
    EXPECT_EQ(ide_tool_supported(c.tool), c.supported);
  }
}


// A clock that moves on by `step` at every reading: the reading after the frame is queued is the
// start of the wait, the next one is `step` later.
IdeBridgeClock jumping_clock(std::chrono::steady_clock::duration step) {
  auto readings = std::make_shared<std::atomic<int>>(0);
  return [readings, step] { return std::chrono::steady_clock::time_point(step * readings->fetch_add(1)); };
}

TEST_F(IdeBridgeTest, AToolInvokeCarriesAFreshIdTheNormalisedNameAndTheConfirmationRule) {
  FakeIde ide;
  ide.answer = ToolResult{.ok = true, .output = "done", .error = std::nullopt};
  const auto bridge = ide.bridge();
  const struct {
    const char* tool;
    const char* sent_name;
    bool needs_confirmation;
  } cases[] = {
      {"read_file", "read_file", false},
      {"open_file", "open_file", true},  // asks for confirmation in the catalogue
      {"memory_note", "memory_note", true},  // writes
      {"run_shell", "run_shell_command", true},
      {"close_tab", "close_tab", true},
  };
  install_ide_bridge(bridge);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(ide_execute_tool(c.tool, {{"path", "a.txt"}}), tools::IdeToolOutcome::output("done"));
    const WsEnvelope frame = ide.sent().back();
    EXPECT_EQ(frame.type, "tool.invoke");
    ASSERT_TRUE(frame.id);
    EXPECT_TRUE(frame.id->starts_with("tool-")) << *frame.id;
    EXPECT_EQ(frame.id->size(), 5u + 36u);
    EXPECT_FALSE(frame.ts);
    EXPECT_EQ(frame.payload["name"], c.sent_name);
    EXPECT_EQ(frame.payload["args"], (nlohmann::json{{"path", "a.txt"}}));
    EXPECT_EQ(frame.payload["needs_confirmation"], c.needs_confirmation);
    EXPECT_EQ(frame.payload["risk"], c.needs_confirmation ? "medium" : "low");
  }
  const auto frames = ide.sent();
  EXPECT_NE(frames[0].id, frames[1].id);
  EXPECT_EQ(ide.pending->waiting_tool_calls(), 0u);
}

TEST(IdeToolConfirmation, FollowsTheCatalogueAndForUnknownNamesTheShellAndWriteTools) {
  const struct {
    const char* tool;
    bool needs;
  } cases[] = {{"read_file", false}, {"write_file", true}, {"bg_shell", true}, {"web_search", true},
               {"memory_search", false}, {"no_such_tool", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(ide_tool_needs_confirmation(c.tool), c.needs);
  }
}

TEST_F(IdeBridgeTest, TheIdesAnswerIsTheToolsTextAlsoWhenItReportsAFailure) {
  const struct {
    ToolResult answer;
    const char* text;
  } cases[] = {
      {{.ok = true, .output = "line 1\nline 2", .error = std::nullopt}, "line 1\nline 2"},
      {{.ok = true, .output = std::nullopt, .error = "ignored"}, ""},
      {{.ok = false, .output = "ignored", .error = "no such tab"}, "no such tab"},
      {{.ok = false, .output = std::nullopt, .error = std::nullopt}, "tool failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FakeIde ide;
    ide.answer = c.answer;
    install_ide_bridge(ide.bridge());
    EXPECT_EQ(ide_execute_tool("open_file", {{"path", "a.txt"}}), tools::IdeToolOutcome::output(c.text));
    EXPECT_EQ(ide.pending->waiting_tool_calls(), 0u);
    uninstall_ide_bridge();
  }
}

TEST_F(IdeBridgeTest, RefusedFramesFailAtOnceAndLeaveNoPendingEntry) {
  // A full queue: 2048 frames already wait for the writer.
  auto full = std::make_shared<IdeOutboundQueue>();
  for (std::size_t i = 0; i < IdeOutboundQueue::kCapacity; ++i) ASSERT_TRUE(full->offer(WsEnvelope{.type = "x", .id = std::nullopt, .ts = std::nullopt, .payload = nullptr}));
  auto closed = std::make_shared<IdeOutboundQueue>();
  closed->close();
  const struct {
    std::shared_ptr<IdeOutboundQueue> queue;
    const char* error;
  } cases[] = {{full, "IDE 出站队列满或已断开: no available capacity"}, {closed, "IDE 出站队列满或已断开: channel closed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto pending = std::make_shared<IdePendingCalls>();
    const IdeBridge bridge(c.queue, pending);
    EXPECT_EQ(ide_invoke_tool(bridge, "open_file", nlohmann::json::object()), std::unexpected(std::string(c.error)));
    EXPECT_EQ(pending->waiting_tool_calls(), 0u);
  }
}

TEST_F(IdeBridgeTest, NoAnswerWithinTheLimitIsATimeoutAndALateResultIsDropped) {
  FakeIde ide;
  std::string id;
  ide.on_invoke = [&](const std::string& sent) { id = sent; };
  // The first reading starts the wait, the next is the limit.
  const auto bridge = ide.bridge(jumping_clock(kIdeToolTimeout));
  EXPECT_EQ(ide_invoke_tool(*bridge, "open_file", nlohmann::json::object()),
            std::unexpected(std::string("工具执行超时（120s）")));
  EXPECT_EQ(ide.pending->waiting_tool_calls(), 0u);
  ASSERT_FALSE(id.empty());
  EXPECT_FALSE(ide.pending->deliver_tool_result(id, std::string("late")));
}

TEST_F(IdeBridgeTest, AnAnswerBeforeTheLimitStillCounts) {
  FakeIde ide;
  // The answer comes while the clock reads 119 s after queueing; the call waits for it.
  ide.on_invoke = [&](const std::string& id) {
    std::thread([pending = ide.pending, id] { (void)pending->deliver_tool_result(id, std::string("in time")); })
        .detach();
  };
  auto readings = std::make_shared<std::atomic<int>>(0);
  const auto bridge = ide.bridge([readings] {
    return std::chrono::steady_clock::time_point(readings->fetch_add(1) == 0 ? 0s : kIdeToolTimeout - 1s);
  });
  EXPECT_EQ(ide_invoke_tool(*bridge, "open_file", nlohmann::json::object()), std::string("in time"));
}

TEST_F(IdeBridgeTest, ADiscardedPendingEntryEndsTheCallWithoutAnAnswer) {
  FakeIde ide;
  // Another registration under the same id drops the call's reply slot.
  ide.on_invoke = [&](const std::string& id) { (void)ide.pending->wait_tool_result(id); };
  const auto bridge = ide.bridge();
  EXPECT_EQ(ide_invoke_tool(*bridge, "open_file", nlohmann::json::object()),
            std::unexpected(std::string("IDE 未响应工具结果")));
  EXPECT_EQ(ide.pending->waiting_tool_calls(), 0u);
}

TEST_F(IdeBridgeTest, ExecutorFailuresComeBackAsFailures) {
  FakeIde ide(/*capacity=*/0);
  install_ide_bridge(ide.bridge());
  EXPECT_EQ(ide_execute_tool("open_file", nlohmann::json::object()),
            tools::IdeToolOutcome::failure("IDE 出站队列满或已断开: no available capacity"));
}

TEST_F(IdeBridgeTest, OnlyTheInstallingSessionsCallsGoToTheIde) {
  FakeIde ide;
  ide.answer = ToolResult{.ok = true, .output = "from the IDE", .error = std::nullopt};
  Worker session;
  session.run([&] { install_ide_bridge(ide.bridge()); });
  ASSERT_TRUE(tools::has_ide_tool_executor());
  ASSERT_TRUE(process_ide_bridge());

  // This thread is another session's: no route, so the call stays local although a bridge is
  // installed for the process.
  EXPECT_EQ(tools::run_via_ide_tool_executor("open_file", nlohmann::json::object()), tools::IdeToolOutcome::not_handled());
  EXPECT_TRUE(ide.sent().empty());

  // The session's own thread, and a tool thread that carries the session's route.
  EXPECT_EQ(session.run([] { return tools::run_via_ide_tool_executor("open_file", nlohmann::json::object()); }),
            tools::IdeToolOutcome::output("from the IDE"));
  const tools::IdeRouteHandle route = session.run([] { return tools::current_ide_route(); });
  Worker tool_thread;
  EXPECT_EQ(tool_thread.run([route] {
    const tools::ScopedIdeRoute carried(route);
    return tools::run_via_ide_tool_executor("open_file", nlohmann::json::object());
  }),
            tools::IdeToolOutcome::output("from the IDE"));
  EXPECT_EQ(ide.sent().size(), 2u);

  // A tool that is not the IDE's stays local on the session's thread too.
  set_ide_capabilities({"document_read"});
  EXPECT_EQ(session.run([] { return ide_execute_tool("open_file", nlohmann::json::object()); }),
            tools::IdeToolOutcome::not_handled());
  session.run([] { uninstall_ide_bridge(); });
}

TEST_F(IdeBridgeTest, ASecondRunsInstallSurvivesTheFirstRunsUninstall) {
  FakeIde first_ide, second_ide;
  const auto first = first_ide.bridge();
  const auto second = second_ide.bridge();
  Worker first_run, second_run;
  first_run.run([&] { install_ide_bridge(first); });
  second_run.run([&] { install_ide_bridge(second); });
  set_ide_capabilities({"tabs"});
  EXPECT_EQ(process_ide_bridge(), second);

  // A thread that never installed one (the connection's own) changes nothing.
  uninstall_ide_bridge();
  EXPECT_EQ(process_ide_bridge(), second);

  first_run.run([] { uninstall_ide_bridge(); });
  EXPECT_EQ(first_run.run([] { return thread_ide_bridge(); }), nullptr);
  EXPECT_EQ(process_ide_bridge(), second);
  EXPECT_EQ(ide_capabilities(), std::vector<std::string>{"tabs"});
  EXPECT_TRUE(tools::has_ide_tool_executor());
  EXPECT_EQ(second_run.run([] { return thread_ide_bridge(); }), second);

  second_run.run([] { uninstall_ide_bridge(); });
  EXPECT_EQ(process_ide_bridge(), nullptr);
  EXPECT_TRUE(ide_capabilities().empty());
  EXPECT_FALSE(tools::has_ide_tool_executor());
}

TEST_F(IdeBridgeTest, WorkflowStateReachesTheIdeOfTheBridgeInstalledLast) {
  register_ide_workflow_hook();
  FakeIde ide;
  // Without a bridge the state goes nowhere.
  session::publish_ide_sync_state("task_board", {{"tasks", nlohmann::json::array()}});
  Worker run;
  run.run([&] { install_ide_bridge(ide.bridge()); });
  // Published on a thread without a bridge of its own: the process's bridge carries it.
  session::publish_ide_sync_state("task_board", {{"tasks", nlohmann::json::array()}});
  run.run([] { send_ide_workflow_update("execution_plan", std::nullopt); });
  // Text that cannot be written is dropped.
  send_ide_workflow_update("bg_agents", nlohmann::json("\xff"));

  const auto frames = ide.sent();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], (WsEnvelope{.type = "workflow.update",
                                   .id = std::nullopt,
                                   .ts = std::nullopt,
                                   .payload = {{"kind", "task_board"}, {"snapshot", {{"tasks", nlohmann::json::array()}}}}}));
  EXPECT_EQ(ws_envelope_text(frames[1]), R"({"type":"workflow.update","payload":{"kind":"execution_plan"}})");
  run.run([] { uninstall_ide_bridge(); });
  session::publish_ide_sync_state("task_board", nlohmann::json::object());
  EXPECT_EQ(ide.sent().size(), 2u);
}

}  // namespace
}  // namespace zelt::core
