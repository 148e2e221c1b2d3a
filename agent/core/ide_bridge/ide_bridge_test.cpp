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
using tools::IdeToolOutcome;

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

}  // namespace
}  // namespace zelt::core
