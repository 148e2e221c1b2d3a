// The typed confirmation replies of a chat against three parked calls, through services that
// record what each reply asked for and act on the parked list as the real operations do.
#include "ai/remote/confirm_flow.hpp"

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/session/session.hpp"

namespace zelt::remote {
namespace {

using session::PendingToolCall;
using session::Session;
using Calls = std::vector<std::string>;
using Trust = std::map<std::string, std::uint32_t, std::less<>>;

// Runs and rejections take the call out of the parked list; a call whose id is in `failing`
// fails to run and stays parked. Tickets map ticket ids to call ids.
class RecordingServices : public ConfirmReplyServices {
 public:
  Calls calls;
  std::set<std::string> failing;
  std::map<std::string, std::string> tickets;

  Result<void> run_decided_tool_call(Session& session, std::size_t index, const DecidedCallContext& context) override {
    const std::string id = session.pending_tool_calls.at(index).call_id;
    calls.push_back("run " + id);
    EXPECT_EQ(context.trusted_tools, session.trusted_tools);
    if (failing.contains(id)) return std::unexpected(Error("refused by policy"));
    session.pending_tool_calls.erase(session.pending_tool_calls.begin() + static_cast<std::ptrdiff_t>(index));
    return {};
  }
  Result<void> reject_pending_call(Session& session, std::size_t index) override {
    calls.push_back("reject " + session.pending_tool_calls.at(index).call_id);
    session.pending_tool_calls.erase(session.pending_tool_calls.begin() + static_cast<std::ptrdiff_t>(index));
    return {};
  }
  Result<void> approve_by_ticket(Session& session, std::string_view ticket, const DecidedCallContext& context) override {
    calls.push_back("ticket " + std::string(ticket));
    auto found = tickets.find(std::string(ticket));
    if (found != tickets.end())
      for (std::size_t i = 0; i < session.pending_tool_calls.size(); ++i)
        if (session.pending_tool_calls[i].call_id == found->second) return run_decided_tool_call(session, i, context);
    return std::unexpected(Error(fmt::format(
        "未找到票据 `{}` 对应的待确认工具（可能已处理、已过期或不属于本会话）", ticket)));
  }
  Result<void> interrupt_pending_batch(Session& session) override {
    calls.push_back("interrupt");
    session.pending_tool_calls.clear();
    return {};
  }
  // What the trust replies granted, as the store would keep it.
  Trust trusted;
  bool grant_remote_trust(Session&, std::string_view tool, std::uint32_t uses) override {
    calls.push_back(fmt::format("trust {} {}", tool, uses));
    trusted.insert_or_assign(std::string(tool), uses);
    return true;
  }
};

Session three_parked_calls(std::uint32_t trust_after_approvals = 0) {
  Session session;
  session.pending_tool_calls = {PendingToolCall{"c1", "read_file", "a"}, PendingToolCall{"c2", "list_directory", "b"},
                                PendingToolCall{"c3", "web_search", "c"}};
  session.config.task.remote_tool_trust_after_approvals = trust_after_approvals;
  return session;
}

const Calls kRunAll = {"run c1", "run c2", "run c3"};
const Calls kRejectAll = {"reject c1", "reject c2", "reject c3"};

TEST(RemoteConfirmReply, EveryReplyFormAgainstThreeParkedCalls) {
  const Calls trust_all_5 = {"trust read_file 5", "trust list_directory 5", "trust web_search 5",
                             "run c1",            "run c2",                 "run c3"};
  const Trust all_5 = {{"list_directory", 5}, {"read_file", 5}, {"web_search", 5}};
  const struct {
    const char* text;
    std::uint32_t trust_setting;
    bool recognised;
    Calls calls;
    Trust trust;
  } cases[] = {
      // Digits of the confirmation prompt.
      {"1", 0, true, {"run c1"}, {}},
      {"2", 0, true, {"reject c1"}, {}},
      {"3", 0, true, kRunAll, {}},
      {"4", 0, true, kRejectAll, {}},
      {"5", 0, true, {"run c1"}, {}},
      {"5", 30, true, {"trust read_file 20", "run c1"}, {{"read_file", 20}}},
      {"6", 0, true, {"interrupt"}, {}},
      {"7", 5, true, trust_all_5, all_5},
      {"7", 0, true, kRunAll, {}},
      {" 7 ", 5, true, trust_all_5, all_5},
      {"0", 0, false, {}, {}},
      {"8", 0, false, {}, {}},
      // Approving.
      {"a", 0, false, {}, {}},
      {"yes", 0, false, {}, {}},
      {"a 2", 0, true, {"run c2"}, {}},
      {"Approve +3", 0, true, {"run c3"}, {}},
      {"yes 02", 0, true, {"run c2"}, {}},
      {"a 4", 0, false, {}, {}},
      {"a 0", 0, false, {}, {}},
      {"a -1", 0, false, {}, {}},
      {"a +", 0, false, {}, {}},
      {"a -", 0, false, {}, {}},
      {"a 18446744073709551616", 0, false, {}, {}},
      {"approve all", 0, true, kRunAll, {}},
      {"APPROVE ALL", 0, true, kRunAll, {}},
      {"approve\t2  extra words", 0, true, {"run c2"}, {}},
      {"允许 全部", 0, true, kRunAll, {}},
      {"允许\u30001", 0, true, {"run c1"}, {}},
      {"允许 all", 0, false, {}, {}},
      {"approve 全部", 0, false, {}, {}},
      // Rejecting.
      {"r", 0, false, {}, {}},
      {"reject 3", 0, true, {"reject c3"}, {}},
      {"no 1", 0, true, {"reject c1"}, {}},
      {"reject 4", 0, false, {}, {}},
      {"no all", 0, true, kRejectAll, {}},
      {"拒绝 全部", 0, true, kRejectAll, {}},
      {"拒绝 all", 0, false, {}, {}},
      // Trusting.
      {"trust 1", 0, true, {"run c1"}, {}},
      {"trust 1", 30, true, {"trust read_file 20", "run c1"}, {{"read_file", 20}}},
      {"信任 2", 3, true, {"trust list_directory 3", "run c2"}, {{"list_directory", 3}}},
      {"trust 4", 5, false, {}, {}},
      {"trust me", 5, false, {}, {}},
      {"trust all", 5, true, trust_all_5, all_5},
      {"TRUST ALL", 5, true, trust_all_5, all_5},
      {"trust   all", 5, true, trust_all_5, all_5},
      {"信任 全部", 5, true, trust_all_5, all_5},
      {"信任 all", 5, false, {}, {}},
      {"都信任", 5, true, trust_all_5, all_5},
      {"全部信任", 5, true, trust_all_5, all_5},
      {"信任全部", 5, true, trust_all_5, all_5},
      {"都信任 1", 5, false, {}, {}},
      // Aborting the batch.
      {"/abort", 0, true, {"interrupt"}, {}},
      {"/ABORT", 0, true, {"interrupt"}, {}},
      {"中断", 0, true, {"interrupt"}, {}},
      {"中止", 0, true, {"interrupt"}, {}},
      {"中断 一下", 0, true, {"interrupt"}, {}},
      {"停止", 0, false, {}, {}},
      {"abort", 0, false, {}, {}},
      // Nothing to read.
      {"", 0, false, {}, {}},
      {" \t\u3000", 0, false, {}, {}},
      {"maybe later", 0, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("[{}] trust setting {}", c.text, c.trust_setting));
    Session session = three_parked_calls(c.trust_setting);
    RecordingServices services;
    EXPECT_EQ(apply_remote_confirm_reply(session, c.text, services), c.recognised);
    EXPECT_EQ(services.calls, c.calls);
    EXPECT_EQ(services.trusted, c.trust);
    if (c.calls.empty()) {
      EXPECT_EQ(session.pending_tool_calls.size(), 3u) << "an unrecognised reply changes nothing";
    }
  }
}

TEST(RemoteConfirmReply, TicketCommandsRunTheCallOfTheTicketOrLogTheFailure) {
  const struct {
    const char* text;
    Calls calls;
    const char* warning;
  } cases[] = {
      {"/ticket approve ticket-20261219-083000-abc123", {"ticket ticket-20261219-083000-abc123", "run c2"}, nullptr},
      {"票据 TICKET-20261219-083000-ABC123", {"ticket ticket-20261219-083000-abc123", "run c2"}, nullptr},
      {"  ticket approve   ticket-20261219-083000-abc123 ", {"ticket ticket-20261219-083000-abc123", "run c2"}, nullptr},
      {"/ticket nope",
       {"ticket nope"},
       "票据批准失败: 未找到票据 `nope` 对应的待确认工具（可能已处理、已过期或不属于本会话）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    config::testing::LogLines log;
    Session session = three_parked_calls();
    RecordingServices services;
    services.tickets = {{"ticket-20261219-083000-abc123", "c2"}};
    EXPECT_TRUE(apply_remote_confirm_reply(session, c.text, services));
    EXPECT_EQ(services.calls, c.calls);
    if (c.warning) {
      EXPECT_EQ(log.count(std::string("[WARN ] [ai.ticket] ") + c.warning), 1u);
      EXPECT_EQ(session.pending_tool_calls.size(), 3u);
    } else {
      EXPECT_EQ(log.count("ai.ticket"), 0u);
    }
  }
}

TEST(RemoteConfirmReply, NothingParkedRecognisesNothing) {
  for (const char* text : {"1", "3", "trust all", "/abort", "/ticket approve ticket-1", "approve all"}) {
    SCOPED_TRACE(text);
    Session session;
    session.config.task.remote_tool_trust_after_approvals = 5;
    RecordingServices services;
    EXPECT_FALSE(apply_remote_confirm_reply(session, text, services));
    EXPECT_TRUE(services.calls.empty());
  }
}

TEST(RemoteConfirmReply, AllowAllRunsEachCallOnceInOrderEvenWhenOneStaysParked) {
  Session session = three_parked_calls();
  RecordingServices services;
  services.failing = {"c2"};
  EXPECT_TRUE(apply_remote_confirm_reply(session, "3", services));
  EXPECT_EQ(services.calls, kRunAll);
  ASSERT_EQ(session.pending_tool_calls.size(), 1u);
  EXPECT_EQ(session.pending_tool_calls[0].call_id, "c2");
}

TEST(RunPendingCall, AFailedRunCountsOnlyWhenNothingStaysParked) {
  Session session = three_parked_calls();
  RecordingServices services;
  services.failing = {"c1"};
  EXPECT_FALSE(run_pending_call(session, 0, services));
  EXPECT_TRUE(run_pending_call(session, 1, services));
  EXPECT_FALSE(run_pending_call(session, 5, services)) << "past the end nothing runs";
  EXPECT_EQ(services.calls, (Calls{"run c1", "run c2"}));

  // A failure that leaves nothing parked (the call was settled on the way) still counts.
  class SettlesThenFails : public RecordingServices {
    Result<void> run_decided_tool_call(Session& s, std::size_t, const DecidedCallContext&) override {
      s.pending_tool_calls.clear();
      return std::unexpected(Error("gone"));
    }
  } settles;
  EXPECT_TRUE(run_pending_call(session, 0, settles));
}

TEST(RunPendingCall, RunsUnderTheSessionsTrustedToolsConfigurationAndWorkspace) {
  Session session = three_parked_calls();
  session.trusted_tools = {"read_file"};
  session.config.project_root = "/nonexistent/project";
  session.config.temperature = 0.25;
  const DecidedCallContext context = decided_call_context(session);
  EXPECT_EQ(context.trusted_tools, session.trusted_tools);
  EXPECT_EQ(context.config, session.config);
  ASSERT_TRUE(context.tool_context);
  EXPECT_EQ(context.tool_context->project_root_display, "/nonexistent/project");
}

TEST(ParseTicketCommand, PrefixesInOrderAndTrimmedIds) {
  const struct {
    const char* text;
    std::optional<std::string> id;
  } cases[] = {
      {"/ticket approve t-1", "t-1"},
      {"  /ticket approve   t-1  ", "t-1"},
      {"/ticket t-2", "t-2"},
      {"ticket approve t-3", "t-3"},
      {"票据 t-4", "t-4"},
      {"票据\u3000t-5", std::nullopt},
      {"/ticket ", std::nullopt},
      {"/ticket approve    ", "approve"},
      {"ticket t-6", std::nullopt},
      {"/tickets t-7", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_ticket_command(c.text), c.id);
  }
}

}  // namespace
}  // namespace zelt::remote
