#include "ai/session/session.hpp"
#include "ai/session/turn_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelt::session {
namespace {

using ::testing::ElementsAre;

struct TurnFixture {
  std::shared_ptr<CommandChannel> channel = std::make_shared<CommandChannel>();
  TurnHandles handles{std::make_shared<CommandReceiver>(),
                      std::make_shared<DriverCommandSender>(channel),
                      make_flag(),
                      make_flag(),
                      std::make_shared<DeferredQueue>(),
                      std::make_shared<PendingConfirmSlot>(),
                      std::make_shared<DelegationControlQueue>(),
                      std::make_shared<LiveStateCell>(),
                      nullptr,
                      nullptr};
  TurnFixture() { handles.receiver->channel = channel; }

  void send(SessionCommand command) { ASSERT_TRUE(channel->send(std::move(command))); }
  std::vector<std::string> deferred() {
    std::vector<std::string> names;
    for (const auto& command : handles.deferred_queue->commands) names.emplace_back(session_command_name(command));
    return names;
  }
};

TEST(DrainDuringTurn, ActsOnSomeCommandsAndDefersTheRestInOrder) {
  TurnFixture f;
  f.handles.pending_confirm_slot->show(PendingConfirm{42, "slow tool", std::nullopt});
  f.send(StartTurn{});
  f.send(WatchdogChoice{42, 3});
  f.send(ToolConfirm{"c1", 1, true});
  f.send(DelegationControl{"pause", "dev", ""});
  f.send(StartTurn{});
  f.send(SwitchConversation{"c2", {}});
  TurnCommandPoller poller(f.handles);
  EXPECT_FALSE(poller());
  EXPECT_THAT(f.deferred(), ElementsAre("StartTurn", "ToolConfirm", "StartTurn", "SwitchConversation"));
  EXPECT_EQ(f.handles.pending_confirm_slot->current()->decision, std::optional<std::uint8_t>(3));
  ASSERT_EQ(f.handles.delegation_control_queue->entries.size(), 1u);
  EXPECT_EQ(f.handles.delegation_control_queue->entries[0], (DelegationControlEntry{"pause", "dev", ""}));
  EXPECT_EQ(f.channel->size(), 0u);

  // Given back to the actor's own channel in the same order.
  redeliver_deferred_commands(*f.handles.deferred_queue, *f.handles.own_sender);
  EXPECT_TRUE(f.handles.deferred_queue->commands.empty());
  std::vector<std::string> redelivered;
  while (auto next = f.channel->try_receive()) redelivered.emplace_back(session_command_name(*next));
  EXPECT_THAT(redelivered, ElementsAre("StartTurn", "ToolConfirm", "StartTurn", "SwitchConversation"));
}

TEST(DrainDuringTurn, CancellingCommandsSetTheFlags) {
  const struct {
    const char* name;
    SessionCommand (*command)();
    bool cancel, shutdown;
  } cases[] = {
      {"cancel", [] { return SessionCommand(Cancel{}); }, true, false},
      {"interrupt with text", [] { return SessionCommand(Interrupt{"look at the tests instead"}); }, true, false},
      {"shutdown", [] { return SessionCommand(Shutdown{}); }, true, true},
      {"a watchdog answer for another prompt", [] { return SessionCommand(WatchdogChoice{9, 1}); }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TurnFixture f;
    f.send(c.command());
    make_command_poll_callback(f.handles)();
    EXPECT_EQ(f.handles.cancel->load(), c.cancel);
    EXPECT_EQ(f.handles.shutdown->load(), c.shutdown);
    EXPECT_TRUE(f.handles.deferred_queue->commands.empty()) << "the interrupt's text is not kept either";
  }
}

TEST(TurnPoller, PassesACancelOnToDelegatedAgents) {
  for (bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled);
    TurnFixture f;
    if (cancelled) f.send(Cancel{});
    const std::vector<SharedFlag> extra = {make_flag(), make_flag(), make_flag()};
    install_turn_command_poller(TurnCommandPoller(f.handles));
    EXPECT_EQ(poll_turn_commands(extra), cancelled);
    for (const auto& flag : extra) EXPECT_EQ(flag->load(), cancelled);
    remove_turn_command_poller();
    EXPECT_FALSE(poll_turn_commands(extra)) << "no poller, nothing polled";
  }
}

TEST(ActiveToolCallback, ClearsOnlyTheCallItWasToldAbout) {
  auto live = std::make_shared<LiveStateCell>();
  auto callback = make_active_tool_callback(live);
  callback(ActiveTool{"read_file", 1, nullptr});
  callback(ActiveTool{"run_shell_command", 2, nullptr});
  callback(std::uint64_t{1});
  ASSERT_TRUE(live->snapshot().active_tool);
  EXPECT_EQ(live->snapshot().active_tool->label, "run_shell_command");
  callback(std::uint64_t{2});
  EXPECT_FALSE(live->snapshot().active_tool);
}

}  // namespace
}  // namespace zelt::session
