#include "ai/session/delegation/records.hpp"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace zelt::delegation {
namespace {

TEST(DelegationRecords, EachEndHasItsStopReasonIconAndName) {
  struct Case {
    DelegationEnd end;
    std::string_view reason, icon, name;
    bool resumable;
  };
  const Case cases[] = {
      {DelegationEnd::Completed, "completed", "✅", "Completed", false},
      {DelegationEnd::Failed, "failed", "❌", "Failed", false},
      {DelegationEnd::Aborted, "aborted", "❌", "Aborted", false},
      {DelegationEnd::CancelledAll, "cancelled", "❌", "CancelledAll", false},
      {DelegationEnd::StoppedByLimit, "limit", "⏸", "StoppedByLimit", true},
      {DelegationEnd::PausedByContext, "context", "⏸", "PausedByContext", true},
      {DelegationEnd::PausedByUser, "user_pause", "⏸", "PausedByUser", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stop_reason(c.end), c.reason);
    EXPECT_EQ(end_icon(c.end), c.icon);
    EXPECT_EQ(end_name(c.end), c.name);
    EXPECT_EQ(is_resumable(c.end), c.resumable);
    EXPECT_EQ(delegation_end_from_stop_reason(c.reason), c.end);
  }
  EXPECT_EQ(delegation_end_from_stop_reason("Completed"), std::nullopt) << "the stored word, not the variant name";
  EXPECT_EQ(delegation_end_from_stop_reason(""), std::nullopt);
}

TEST(DelegationRecords, TheDefaultRoundLimitFollowsTheSetting) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 3}, {3, 3}, {4, 4}, {7, 7}, {8, 32}, {9, 9}, {20, 20}};
  for (const auto& [setting, limit] : cases) {
    SCOPED_TRACE(setting);
    EXPECT_EQ(default_round_limit(setting), limit);
  }
  config::AgentTaskSettings settings;
  ActiveDelegation delegation;
  EXPECT_EQ(round_limit(delegation, settings), 32u) << "the default setting of 8";
  delegation.max_tool_rounds = 5;
  EXPECT_EQ(round_limit(delegation, settings), 5u) << "a delegation's own limit wins";
  settings.max_tool_rounds = 2;
  delegation.max_tool_rounds = 0;
  EXPECT_EQ(round_limit(delegation, settings), 3u);
}

TEST(DelegationRecords, TheStopFlagIsSharedByEveryHolderAcrossThreads) {
  ActiveDelegation delegation;
  RoundItem item;
  item.control = delegation.control;
  EXPECT_FALSE(stop_requested(*item.control));
  std::thread([block = item.control] { EXPECT_FALSE(request_stop(*block)); }).join();
  EXPECT_TRUE(stop_requested(*delegation.control));
  EXPECT_TRUE(request_stop(*delegation.control)) << "a second request sees the flag already set";
  EXPECT_NE(new_control_block(), delegation.control);
}

TEST(DelegationRecords, FingerprintsStayDistinctAndBounded) {
  ActiveDelegation delegation;
  remember_fingerprint(delegation, "read:a");
  remember_fingerprint(delegation, "read:a");
  EXPECT_EQ(delegation.recent_fingerprints, std::vector<std::string>{"read:a"});
  for (int i = 0; i < 70; ++i) remember_fingerprint(delegation, "call:" + std::to_string(i));
  ASSERT_EQ(delegation.recent_fingerprints.size(), kMaxRecentFingerprints);
  EXPECT_EQ(delegation.recent_fingerprints.front(), "call:6") << "the oldest went first";
  EXPECT_EQ(delegation.recent_fingerprints.back(), "call:69");
}

TEST(DelegationRecords, ASharedMessageListIsCopiedBeforeTheRecordWritesIt) {
  ActiveDelegation delegation;
  delegation.mutable_messages().push_back(chat::text_message("user", "brief"));
  RoundItem item;
  item.messages = delegation.api_messages;  // a round thread holds the list
  delegation.mutable_messages().push_back(chat::text_message("assistant", "ok"));
  EXPECT_EQ(item.messages->size(), 1u);
  EXPECT_EQ(delegation.messages().size(), 2u);
}

TEST(DelegationRecords, BoardUpdatesReachTheRegistryAsPhases) {
  tasks::DelegationRegistry registry;
  tasks::registry_add(registry, "coder:1", "coder", "Coder", "task");
  struct Case {
    DelegationBoardUpdate update;
    std::string phase;
  };
  const Case cases[] = {
      {board_update::Thinking{"planning"}, "thinking"},
      {board_update::Tool{"read_file", "src/a.cpp"}, "tool:read_file"},
      {board_update::AwaitingApproval{3}, "confirm:3"},
      {board_update::Done{"ok"}, "done:ok"},
      {board_update::Failed{"boom"}, "fail:boom"},
  };
  std::uint64_t round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    ++round;
    set_delegation_registry_state(registry, "coder:1", c.update, round, "line " + std::to_string(round));
    const auto views = tasks::read_background_agents(registry);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].phase, c.phase);
    EXPECT_EQ(views[0].tool_rounds, round);
  }
  EXPECT_EQ(registry.running.at("coder:1").recent_lines.back(), "line 5");
}

TEST(DelegationRecords, FinishingMarksCarryTheirStatusTexts) {
  tasks::DelegationRegistry registry;
  tasks::registry_add(registry, "a:1", "a", "A", "t");
  tasks::registry_add(registry, "b:2", "b", "B", "t");
  mark_delegation_completed(registry, "a:1", "written");
  mark_delegation_failed(registry, "b:2", "timeout");
  mark_delegation_failed(registry, "c:3", "ignored");
  const auto views = tasks::read_background_agents(registry);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].phase, "done:✅ 完成: written");
  EXPECT_EQ(views[1].phase, "fail:❌ 失败: timeout");
}

TEST(DelegationRecords, TheRoundHookBelongsToTheThreadThatFilledItUntilItsScopeEnds) {
  std::size_t seen = 0;
  const std::vector<SharedControlBlock> waiting{new_control_block(), new_control_block()};
  EXPECT_FALSE(run_round_command_hook(waiting));
  try {
    RoundCommandHook hook([&](std::span<const SharedControlBlock> blocks) { seen += blocks.size(); });
    EXPECT_TRUE(run_round_command_hook(waiting));
    std::thread([&] {
      EXPECT_FALSE(has_round_command_hook()) << "another thread sees no hook";
      EXPECT_FALSE(run_round_command_hook(waiting));
    }).join();
    throw std::runtime_error("turn unwinds");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(seen, 2u);
  EXPECT_FALSE(has_round_command_hook()) << "the slot is empty again after the unwinding turn";
}

TEST(DelegationRecords, ADelegatedCallIsAParkedCallWithItsDelegationKey) {
  PendingDelegatedCall call("call-1", "write_file", "写入 a.txt");
  call.delegation_id = "coder:call-9";
  call.precheck = tools::PendingChangePreview{};
  call.precheck->path = "a.txt";
  session::PendingToolCall own("call-2", "read_file", "读取 b.txt");
  EXPECT_FALSE(own.delegation_id.has_value());
  EXPECT_FALSE(own.precheck.has_value());
  EXPECT_NE(call, own);
}

}  // namespace
}  // namespace zelt::delegation
