#include "ai/session/remote_lookups.hpp"

#include <gtest/gtest.h>

#include "ai/tool_catalog/registry/custom_tool.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

// Built-in readers (read_file), app-control tools (open_file, kind AppControl), shell tools outside
// the list (terminal_command, run_project_tests: every shell tool has side effects) and custom
// tools (my_script).
class SideEffectTool : public ::testing::Test {
 protected:
  SideEffectTool() {
    EXPECT_TRUE(tools::replace_custom_tools({{"my_script", "d", nlohmann::json::object(), "run", std::nullopt}}));
  }
  ~SideEffectTool() override { EXPECT_TRUE(tools::replace_custom_tools({})); }
};

TEST_F(SideEffectTool, ListedBuiltInAndCustomToolsCount) {
  const auto allow = parse_remote_trust_allow(" write_file ,, run_shell,open_file,run_project_tests");
  EXPECT_EQ(allow, (std::set<std::string, std::less<>>{"write_file", "run_shell_command", "open_file",
                                                       "run_project_tests"}));
  const struct {
    const char* name;
    bool plain, allowed;
  } cases[] = {
      {"write_file", true, false},      {"run_terminal", true, false}, {"git", true, true},
      {"read_file", false, false},      {"open_file", true, false},    {"tab_control", true, true},
      {"my_script", true, true},        {"terminal_command", true, true}, {"run_project_tests", true, false},
      {"memory_note", false, false},    {"no_such_tool", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_side_effect_tool(c.name, {}), c.plain);
    EXPECT_EQ(is_side_effect_tool(c.name, allow), c.allowed);
  }
}

TEST_F(SideEffectTool, TheAllowSetComesFromTheEnvironment) {
  zelt::testing::ScopedEnv env(std::string(kRemoteTrustAllowVariable), "fetch_url , email");
  EXPECT_FALSE(is_side_effect_tool("fetch_url"));
  EXPECT_FALSE(is_side_effect_tool("email"));
  EXPECT_TRUE(is_side_effect_tool("browser"));
}

struct PoolFixture {
  std::shared_ptr<RemoteRuntime> runtime = new_runtime_state();
  std::shared_ptr<CommandChannel> session_commands = std::make_shared<CommandChannel>();
  std::chrono::steady_clock::time_point t0{std::chrono::hours(1)};

  PooledSession& pool(std::string source) {
    return runtime->sessions.value[std::move(source)] = PooledSession{CommandSender(session_commands)};
  }
  RemoteTurn& turn(std::string source, std::chrono::seconds since_progress) {
    auto& entry = runtime->busy_turns.value[std::move(source)];
    entry.started = t0 - std::chrono::seconds(300);
    entry.last_progress = t0 - since_progress;
    return entry;
  }
  std::size_t cancels_sent() {
    std::size_t count = 0;
    while (auto next = session_commands->try_receive()) count += std::holds_alternative<Cancel>(*next);
    return count;
  }
};

TEST(RemoteTables, LookupsSeeOnlyTheirOwnSource) {
  PoolFixture f;
  const auto waiter = open_channel(f.runtime->phases, "telegram:1");
  set_pending_latch(f.runtime->phases, "telegram:2", PendingLatch{});
  EXPECT_TRUE(remote_confirm_pending(*f.runtime, "telegram:1"));
  EXPECT_FALSE(remote_confirm_pending(*f.runtime, "telegram:2"));
  EXPECT_TRUE(remote_input_latch_pending(*f.runtime, "telegram:2"));
  EXPECT_FALSE(remote_input_latch_pending(*f.runtime, "telegram:1"));
  mark_remote_source_pooled(*f.runtime, "telegram:4");
  EXPECT_TRUE(f.runtime->pooled_sources.value.contains("telegram:4"));
}

TEST(CancelRemoteTurn, SendsCancelOnlyToABusySession) {
  const struct {
    const char* name;
    bool running_turn, pooled, busy;
    std::size_t cancels;
  } cases[] = {
      {"no running turn, idle session", false, true, false, 0},
      {"running turn, busy session", true, true, true, 1},
      {"running turn, idle session", true, true, false, 0},
      {"no pool session", true, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PoolFixture f;
    SharedFlag turn_cancel;
    if (c.running_turn) turn_cancel = f.turn("wechat:9", std::chrono::seconds(1)).cancel;
    if (c.pooled) f.pool("wechat:9").busy->store(c.busy);
    cancel_remote_turn(*f.runtime, "wechat:9");
    if (turn_cancel) {
      EXPECT_TRUE(turn_cancel->load());
    }
    EXPECT_EQ(f.cancels_sent(), c.cancels);
  }
}

TEST(PreemptStaleRemoteTurn, OnlyATurnWithoutProgressForLongerThan90sIsTakenOver) {
  const struct {
    std::chrono::seconds since_progress;
    bool preempted;
  } cases[] = {{std::chrono::seconds(60), false}, {std::chrono::seconds(90), false}, {std::chrono::seconds(91), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.since_progress.count());
    PoolFixture f;
    auto cancel = f.turn("qq:5", c.since_progress).cancel;
    f.pool("qq:5");
    EXPECT_EQ(preempt_stale_remote_turn(*f.runtime, "qq:5", f.t0), c.preempted);
    EXPECT_EQ(cancel->load(), c.preempted);
    EXPECT_EQ(f.runtime->busy_turns.value.contains("qq:5"), !c.preempted);
    EXPECT_EQ(f.cancels_sent(), c.preempted ? 1u : 0u);
  }
  PoolFixture f;
  EXPECT_FALSE(preempt_stale_remote_turn(*f.runtime, "qq:unknown", f.t0));
}

}  // namespace
}  // namespace zelt::session
