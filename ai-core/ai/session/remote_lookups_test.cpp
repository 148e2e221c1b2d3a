#include "ai/session/remote_lookups.hpp"

#include <gtest/gtest.h>

#include "ai/session/session_testing.hpp"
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

struct BusyFixture {
  std::shared_ptr<RemoteRuntime> runtime = new_runtime_state();
  std::shared_ptr<CommandChannel> session_commands = std::make_shared<CommandChannel>();
  std::chrono::steady_clock::time_point t0{std::chrono::hours(1)};
  std::optional<RemoteTurnRegistration> registration;

  // A turn of `source` registered with the fixture's command channel.
  void register_turn(std::string source) {
    registration = register_remote_turn(runtime, source, CommandSender(session_commands), nullptr);
  }
  BusyEntry& turn(std::string source, std::chrono::steady_clock::duration since_progress) {
    auto& entry = runtime->busy_turns.value[std::move(source)];
    entry.started = t0 - std::chrono::milliseconds(300500);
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
  BusyFixture f;
  const auto waiter = open_channel(f.runtime->phases, "telegram:1");
  set_pending_latch(f.runtime->phases, "telegram:2", PendingLatch{});
  EXPECT_TRUE(remote_confirm_pending(*f.runtime, "telegram:1"));
  EXPECT_FALSE(remote_confirm_pending(*f.runtime, "telegram:2"));
  EXPECT_TRUE(remote_input_latch_pending(*f.runtime, "telegram:2"));
  EXPECT_FALSE(remote_input_latch_pending(*f.runtime, "telegram:1"));
  mark_remote_source_pooled(*f.runtime, "telegram:4");
  EXPECT_TRUE(f.runtime->pooled_sources.value.contains("telegram:4"));
}

TEST(CancelRemoteTurn, SendsCancelOnlyToARegisteredTurn) {
  const struct {
    const char* name;
    bool busy, registered;
    std::size_t cancels;
  } cases[] = {
      {"busy and registered", true, true, 1},
      {"busy, no registered turn", true, false, 0},
      {"registered, not marked busy", false, true, 1},
      {"nothing", false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BusyFixture f;
    SharedFlag turn_cancel;
    if (c.busy) turn_cancel = f.turn("wechat:9", std::chrono::seconds(1)).cancel;
    if (c.registered) f.register_turn("wechat:9");
    cancel_remote_turn(*f.runtime, "wechat:9");
    if (turn_cancel) {
      EXPECT_TRUE(turn_cancel->load());
    }
    EXPECT_EQ(f.cancels_sent(), c.cancels);
  }
}

TEST(PreemptStalledRemoteTurn, OnlyATurnWithoutProgressForLongerThan90sIsTakenOver) {
  const struct {
    std::chrono::steady_clock::duration since_progress;
    bool preempted;
  } cases[] = {{std::chrono::seconds(60), false},
               {std::chrono::seconds(90), false},
               {std::chrono::seconds(91), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::chrono::duration<double>(c.since_progress).count());
    BusyFixture f;
    auto cancel = f.turn("qq:5", c.since_progress).cancel;
    f.register_turn("qq:5");
    testing::LogWatch log;
    EXPECT_EQ(preempt_stalled_remote_turn(*f.runtime, "qq:5", f.t0), c.preempted);
    EXPECT_EQ(cancel->load(), c.preempted);
    EXPECT_EQ(f.runtime->busy_turns.value.contains("qq:5"), !c.preempted);
    EXPECT_EQ(f.cancels_sent(), c.preempted ? 1u : 0u);
    EXPECT_EQ(log.count("回合已 91s 无进展（共跑 300.5s），用户开口即抢占：取消旧回合并让本条消息接管: qq:5"),
              c.preempted ? 1u : 0u);
  }
  BusyFixture f;
  EXPECT_FALSE(preempt_stalled_remote_turn(*f.runtime, "qq:unknown", f.t0));
}

TEST(BusyMap, AStuckEntryIsDroppedOnlyPastExactly180Seconds) {
  using std::chrono::milliseconds;
  const struct {
    milliseconds since_progress;
    bool busy;
  } cases[] = {{milliseconds(1000), true}, {milliseconds(180000), true}, {milliseconds(180001), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.since_progress.count());
    BusyFixture f;
    f.turn("telegram:7", c.since_progress);
    testing::LogWatch log;
    EXPECT_EQ(clear_stuck_remote_busy(*f.runtime, "telegram:7", f.t0), c.busy);
    EXPECT_EQ(f.runtime->busy_turns.value.contains("telegram:7"), c.busy);
    EXPECT_EQ(log.count("回合已 180s 无进展（视为挂死），清除忙状态: telegram:7"), c.busy ? 0u : 1u);
  }
  BusyFixture f;
  EXPECT_FALSE(clear_stuck_remote_busy(*f.runtime, "telegram:none", f.t0));
}

TEST(BusyMap, ALateTurnEndLeavesTheNewerTurnsEntryAlone) {
  BusyFixture f;
  const auto first = mark_remote_busy(*f.runtime, "slack:C1", f.t0);
  // The first turn stalls and is pre-empted; a new turn of the source marks the source again.
  EXPECT_TRUE(preempt_stalled_busy_entry(*f.runtime, "slack:C1", f.t0 + std::chrono::seconds(91)));
  const auto second = mark_remote_busy(*f.runtime, "slack:C1", f.t0 + std::chrono::seconds(92));
  EXPECT_FALSE(remove_remote_turn_if_current(*f.runtime, "slack:C1", first));
  EXPECT_TRUE(f.runtime->busy_turns.value.contains("slack:C1"));
  // An equal but distinct token is not the owner.
  EXPECT_FALSE(remove_remote_turn_if_current(*f.runtime, "slack:C1", std::make_shared<const BusyOwner>()));
  touch_remote_busy(*f.runtime, "slack:C1", f.t0 + std::chrono::seconds(200));
  EXPECT_TRUE(clear_stuck_remote_busy(*f.runtime, "slack:C1", f.t0 + std::chrono::seconds(300)));
  EXPECT_TRUE(remove_remote_turn_if_current(*f.runtime, "slack:C1", second));
  EXPECT_FALSE(f.runtime->busy_turns.value.contains("slack:C1"));
}

}  // namespace
}  // namespace zelt::session
