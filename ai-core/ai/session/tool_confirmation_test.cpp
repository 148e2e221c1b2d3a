#include "ai/session/tool_confirmation.hpp"

#include <gtest/gtest.h>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"

namespace zelt::session {
namespace {

ApprovalTicket make_ticket(std::string id, std::string status = {}, std::optional<std::string> note = {}) {
  ApprovalTicket ticket;
  ticket.id = std::move(id);
  ticket.status = std::move(status);
  ticket.note = std::move(note);
  return ticket;
}

class TicketServices : public SessionServices {
 public:
  std::vector<std::string> calls;
  std::vector<ApprovalTicket> saved;
  std::map<std::string, ApprovalTicket> stored;
  std::function<std::optional<tools::ToolCallResult>(Session&, std::size_t)> decided;

  void record_tool_decision_event(Session&, std::string_view call_id, std::string_view tool, const nlohmann::json&,
                                  std::uint8_t decision, std::string_view reason) override {
    calls.push_back(fmt::format("decision {} {} {} {}", call_id, tool, decision, reason));
  }
  std::optional<tools::ToolCallResult> run_decided_tool_call(Session& session, std::size_t index) override {
    calls.push_back("run " + session.pending_tool_calls.at(index).call_id);
    if (decided) return decided(session, index);
    return SessionServices::run_decided_tool_call(session, index);
  }
  void handle_delegation_tool_result(Session&, std::string_view d, std::string_view c, std::string_view,
                                     std::string_view text) override {
    calls.push_back(fmt::format("deliver {} {} {}", d, c, text));
  }
  void terminate_delegation(Session&, std::string_view d, std::string_view reason) override {
    calls.push_back(fmt::format("terminate {} {}", d, reason));
  }
  std::vector<std::string> list_org_ids(const std::filesystem::path&) override { return {"org-a", "org-b"}; }
  std::expected<ApprovalTicket, std::string> create_call_ticket(const std::filesystem::path&, std::string_view org,
                                                                std::string_view tool, const nlohmann::json&,
                                                                std::string_view, std::string_view, std::string_view,
                                                                std::string_view call_id) override {
    calls.push_back(fmt::format("create {} {} {}", org, tool, call_id));
    ApprovalTicket ticket = make_ticket("20260101-120000", "pending");
    ticket.args_hash = "0123456789abcdef0123";
    return ticket;
  }
  std::expected<ApprovalTicket, std::string> read_approval_ticket(const std::filesystem::path&, std::string_view org,
                                                                  std::string_view id) override {
    calls.push_back(fmt::format("read {} {}", org, id));
    auto it = stored.find(std::string(id));
    if (it == stored.end()) return std::unexpected(std::string("no"));
    return it->second;
  }
  std::expected<void, std::string> save_approval_ticket(const std::filesystem::path&, const ApprovalTicket& t) override {
    saved.push_back(t);
    return {};
  }
};

struct ConfirmationFixture : ::testing::Test {
  ConfirmationFixture() {
    session.services = services;
    session.config.project_root = "/proj";
  }
  void park(std::string id, std::string tool, nlohmann::json args = nlohmann::json::object(), std::string summary = "s") {
    session.pending_tool_calls.emplace_back(id, tool, summary, std::move(args));
    session.parked.executing_call_ids.insert(id);
    session.parked.pending_call_records[id] = nlohmann::json::object();
  }
  std::vector<std::string> parked_ids() const {
    std::vector<std::string> ids;
    for (const auto& c : session.pending_tool_calls) ids.push_back(c.call_id);
    return ids;
  }
  std::shared_ptr<TicketServices> services = std::make_shared<TicketServices>();
  Session session;
};

TEST_F(ConfirmationFixture, RejectionAnswersNotesAndPauses) {
  park("c1", "run_shell_command", {{"command", "ls"}}, std::string(100, 'x'));
  park("c2", "run_shell_command", nlohmann::json::object(), std::string(100, 'x'));
  park("c3", "fetch_url");
  handle_tool_confirmation(session, 1);
  EXPECT_EQ(parked_ids(), (std::vector<std::string>{"c1", "c3"}));
  ASSERT_FALSE(session.history().empty());
  const auto& answer = session.history().back();
  EXPECT_EQ(answer.role, "tool");
  EXPECT_EQ(answer.tool_call_id, "c2");
  EXPECT_EQ(answer.content, "用户拒绝");
  EXPECT_EQ(session.parked.turn_notes, std::vector<std::string>{"用户拒绝了工具 `run_shell_command`（" + std::string(80, 'x') + "）"});
  EXPECT_FALSE(session.parked.executing_call_ids.contains("c2"));
  EXPECT_FALSE(session.parked.pending_call_records.contains("c2"));
  EXPECT_TRUE(session.parked.paused_after_reject);
  EXPECT_EQ(session.parked.reject_pause_notice, "🚫 已拒绝「run_shell_command」。我已停下，请直接说明下一步要做什么。");
  EXPECT_EQ(services->calls.front(), "decision c2 run_shell_command 2 user rejected");

  // The same tool and summary again: still one note.
  handle_tool_confirmation(session, 0);
  EXPECT_EQ(session.parked.turn_notes.size(), 1u);
  EXPECT_EQ(parked_ids(), std::vector<std::string>{"c3"});
}

TEST_F(ConfirmationFixture, AccessRequestsGetTheDeclinedAnswerAndNoNoteOrPause) {
  session.config.task.pause_after_tool_reject = true;
  park("c1", "request_security_permission", {{"policy", "shell"}});
  handle_tool_confirmation(session, 0);
  EXPECT_TRUE(session.parked.turn_notes.empty());
  EXPECT_FALSE(session.parked.paused_after_reject);
  ASSERT_FALSE(session.history().empty());
  const auto declined = declined_access_result(session.access_declines);
  EXPECT_EQ(session.history().back().content, declined.value_or("用户拒绝"));
}

TEST_F(ConfirmationFixture, ProjectInstructionWritesAreRemembered) {
  const struct {
    nlohmann::json args;
    bool declined;
  } cases[] = {
      {{{"path", "CLAUDE.md"}}, true},
      {{{"file", "AGENTS.md"}}, true},
      {{{"path", 3}, {"file", "AGENTS.md"}}, false},
      {{{"path", "src/main.rs"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    session.parked.project_doc_declined = false;
    park("w", "write_file", c.args);
    handle_tool_confirmation(session, 0);
    EXPECT_EQ(session.parked.project_doc_declined, c.declined);
  }
}

TEST_F(ConfirmationFixture, DelegatedCallsAreToldAndTheDeadlineCleared) {
  park("c1", "run_shell_command");
  session.pending_tool_calls.back().delegation_id = "d7";
  session.parked.delegation_confirm_deadline = std::chrono::steady_clock::now();
  handle_tool_confirmation(session, 0);
  EXPECT_EQ(services->calls[1], "deliver d7 c1 用户拒绝");
  EXPECT_EQ(services->calls[2], "terminate d7 用户拒绝了委派工具 `run_shell_command`");
  EXPECT_FALSE(session.parked.delegation_confirm_deadline);
  // An index past the end rejects nothing.
  handle_tool_confirmation(session, 5);
  EXPECT_EQ(services->calls.size(), 3u);
}

TEST_F(ConfirmationFixture, RemovalForgetsTheIdEvenWhenNothingIsParked) {
  session.parked.executing_call_ids.insert("ghost");
  remove_pending_tool_call(session, "ghost");
  EXPECT_FALSE(session.parked.executing_call_ids.contains("ghost"));
}

TEST_F(ConfirmationFixture, TicketsByTrimmedId) {
  park("c1", "run_shell_command");
  park("c2", "fetch_url");
  session.parked.call_tickets["c2"] = make_ticket("20260101-101010", "pending");
  EXPECT_TRUE(reject_pending_by_ticket(session, "  20260101-101010 "));
  EXPECT_EQ(parked_ids(), std::vector<std::string>{"c1"});
  ASSERT_EQ(services->saved.size(), 1u);
  EXPECT_EQ(services->saved[0].status, "rejected");
  EXPECT_EQ(services->saved[0].note, "user rejected");
  EXPECT_TRUE(services->saved[0].rejected_at);
  EXPECT_FALSE(session.parked.call_tickets.contains("c2"));

  // A ticket of no parked call: the stored ticket of the first organisation is marked rejected.
  services->stored["t9"] = make_ticket("t9", "pending");
  EXPECT_FALSE(reject_pending_by_ticket(session, "t9"));
  EXPECT_EQ(services->calls.back(), "read org-a t9");
  EXPECT_EQ(services->saved.back().status, "rejected");

  const auto missing = approve_pending_by_ticket(session, " t0 ");
  ASSERT_TRUE(missing && !*missing);
  EXPECT_EQ(provider::fmt_api_error(missing->error()),
            "未找到票据 `t0` 对应的待确认工具（可能已处理、已过期或不属于本会话）");
  EXPECT_EQ(session.ui_messages().back().text, "🎫 未找到票据 `t0` 对应的待确认工具（可能已处理、已过期或不属于本会话）");
}

TEST_F(ConfirmationFixture, ApprovalsReachTheDecidedRoadWhichThisBuildCannotRun) {
  park("c1", "run_shell_command");
  session.parked.executing_call_ids.clear();
  session.parked.call_tickets["c1"] = make_ticket("t1");
  const auto outcome = approve_pending_by_ticket(session, "t1");
  ASSERT_TRUE(outcome && !*outcome);
  EXPECT_EQ(outcome->error().kind, provider::ApiError::Kind::Other);
  EXPECT_EQ(parked_ids(), std::vector<std::string>{"c1"});  // never an approval

  // approve_all_pending stops at the first outcome that left the call parked.
  const auto all = approve_all_pending(session);
  EXPECT_EQ(all.count, 1u);
  ASSERT_TRUE(all.stalled);
  EXPECT_FALSE(*all.stalled);

  // Calls that leave the list are counted; running ones are skipped.
  park("c2", "fetch_url");
  session.parked.executing_call_ids.erase("c2");
  services->decided = [](Session& s, std::size_t index) -> std::optional<tools::ToolCallResult> {
    remove_pending_tool_call(s, s.pending_tool_calls.at(index).call_id);
    return std::nullopt;
  };
  const auto drained = approve_all_pending(session);
  EXPECT_EQ(drained.count, 2u);
  EXPECT_FALSE(drained.stalled);
  EXPECT_TRUE(session.pending_tool_calls.empty());
}

TEST_F(ConfirmationFixture, TicketsAreIssuedAtLevelTwoInAProject) {
  std::string summary = "运行 ls";
  EXPECT_FALSE(issue_tool_call_ticket(session, "c1", "run_shell_command", nlohmann::json::object(), 1, summary));
  EXPECT_EQ(summary, "运行 ls");
  EXPECT_EQ(issue_tool_call_ticket(session, "c1", "run_shell_command", nlohmann::json::object(), 2, summary),
            "20260101-120000");
  EXPECT_EQ(summary, "运行 ls\n🎫 票据 20260101-120000 · args 0123456789ab · 批准：`/ticket approve 20260101-120000`");
  EXPECT_EQ(services->calls.back(), "create org-a run_shell_command c1");
  EXPECT_TRUE(session.parked.call_tickets.contains("c1"));

  Session no_project;
  no_project.services = services;
  std::string other = "x";
  EXPECT_FALSE(issue_tool_call_ticket(no_project, "c2", "fetch_url", nlohmann::json::object(), 2, other));
  EXPECT_EQ(other, "x");
}

TEST(ApprovalTicketTransitions, StatusStampAndNote) {
  const ApprovalTicket ticket = make_ticket("t", "pending", std::string("old"));
  const auto approved = approve_ticket(ticket, "  user approved ");
  EXPECT_EQ(approved.status, "approved");
  EXPECT_EQ(approved.note, "user approved");
  ASSERT_TRUE(approved.approved_at);
  EXPECT_EQ(approved.approved_at->size(), 19u);
  const auto executed = mark_ticket_executed(ticket, "   ");
  EXPECT_EQ(executed.status, "executed");
  EXPECT_EQ(executed.note, "old");
  EXPECT_TRUE(executed.executed_at);
  EXPECT_EQ(reject_ticket(ticket, "x").status, "rejected");
}

TEST_F(ConfirmationFixture, WriteBackKeepsApprovedTicketsAndDropsDecidedOnes) {
  session.parked.call_tickets["c1"] = make_ticket("t1");
  write_back_approval_ticket(session, "c1", "approved", "user approved");
  EXPECT_EQ(session.parked.call_tickets.at("c1").status, "approved");
  write_back_approval_ticket(session, "c1", "executed", "");
  EXPECT_FALSE(session.parked.call_tickets.contains("c1"));
  ASSERT_EQ(services->saved.size(), 2u);
  EXPECT_EQ(services->saved[1].status, "executed");
  write_back_approval_ticket(session, "c9", "executed", "");
  EXPECT_EQ(services->saved.size(), 2u);
}

}  // namespace
}  // namespace zelt::session
