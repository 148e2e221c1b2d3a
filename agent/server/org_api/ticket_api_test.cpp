#include "agent/server/org_api/ticket_api.hpp"

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/server/ws/ide_route.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/permissions/approval_ticket.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::org_api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using permissions::ApprovalTicket;
using server::Method;
using server::Request;
using server::Response;

ApprovalTicket ticket_for(std::string org, std::string id, std::string created_at, std::string status = "pending") {
  ApprovalTicket t;
  t.id = std::move(id);
  t.org_id = std::move(org);
  t.session_id = "conv-1";
  t.call_id = "call_1";
  t.action = "write_file";
  t.target = "notes.txt";
  t.args_hash = std::string(64, 'a');
  t.exact_preview = "write notes.txt";
  t.created_at = std::move(created_at);
  t.status = std::move(status);
  return t;
}

// A project with organisations and tickets, one open IDE connection whose current conversation
// is "conv-1", and a command channel standing where that connection's session reads.
class TicketRoutes : public ::testing::Test {
 protected:
  TicketRoutes() {
    for (const char* org : {"team-a", "team-b"}) zelt::testing::write_file(project_ / ".zelt-agent/org" / org / "org.json", "{}");
    state_.project_root = project_.path();
    state_.admin_token = "adm";
    state_.ide_connections = std::make_shared<server::IdeConnections>();
    state_.decision_pause = [this] {
      ++pauses_;
      if (on_pause_) on_pause_();
    };
    connection_ = std::make_shared<server::WsSession>();
    connection_->session_id = "sid-1";
    connection_->conversation_id = "conv-1";
    connection_->running = true;
    commands_ = std::make_shared<session::CommandChannel>();
    connection_->handle = std::make_shared<session::SessionHandle>();
    connection_->handle->command_sender = session::CommandSender(commands_);
    state_.ide_connections->sessions.emplace("sid-1", connection_);
    router_ = ticket_api_router(state_);
  }
  void save(const ApprovalTicket& t) { ASSERT_TRUE(permissions::save_approval_ticket(project_.path(), t)); }
  Response call(Method method, std::string target, server::HeaderList headers = {{"x-auth", "adm"}}) {
    Request r;
    r.method = method;
    const auto q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.query = target.substr(q + 1);
    r.headers = std::move(headers);
    return router_.dispatch(r);
  }
  json body_of(const Response& r) { return json::parse(r.body); }
  std::string journal(std::string_view org) {
    return zelt::testing::read_file(project_ / ".zelt-agent/org" / std::string(org) / "journal.jsonl");
  }

  zelt::testing::ScopedTempDir project_;
  ServerApiState state_;
  server::Router router_;
  std::shared_ptr<server::WsSession> connection_;
  std::shared_ptr<session::CommandChannel> commands_;
  int pauses_ = 0;
  std::function<void()> on_pause_;
};

TEST_F(TicketRoutes, ListPagesFiltersAndOrdersAcrossOrganisations) {
  // 510 in one organisation (every third pending), 2 in the other.
  for (int i = 0; i < 510; ++i)
    save(ticket_for("team-a", fmt::format("t{:04}", i), fmt::format("2026-01-01 00:{:02}:{:02}", i / 60, i % 60),
                    i % 3 == 0 ? "pending" : "executed"));
  save(ticket_for("team-b", "b1", "2025-01-01 00:00:00"));
  save(ticket_for("team-b", "b2", "2025-01-02 00:00:00", "rejected"));

  const json all = body_of(call(Method::Get, "/api/org/tickets"));
  EXPECT_EQ(all["ok"], true);
  EXPECT_EQ(all["rows"].size(), 50u);
  EXPECT_EQ(all["total_scanned"], 502) << "the 500 newest of team-a, both of team-b";
  EXPECT_EQ(all["total_matched"], 502);
  EXPECT_EQ(all["rows"][0]["id"], "t0509") << "newest first";
  EXPECT_EQ(body_of(call(Method::Get, "/api/org/tickets?limit=0"))["rows"].size(), 50u);
  EXPECT_EQ(body_of(call(Method::Get, "/api/org/tickets?limit=1000"))["rows"].size(), 200u);
  EXPECT_EQ(body_of(call(Method::Get, "/api/org/tickets?limit=1&offset=501"))["rows"][0]["id"], "b1");

  const json pending = body_of(call(Method::Get, "/api/org/tickets?status=%20Pending%20&limit=200"));
  EXPECT_EQ(pending["total_matched"], 166 + 1) << "t0012 up to t0507 of team-a, and b1";
  EXPECT_EQ(pending["rows"][0]["id"], "b1") << "oldest first";
  EXPECT_EQ(pending["rows"][1]["id"], "t0012") << "t0000-t0009 fell outside the 500 newest";

  const json only_b = body_of(call(Method::Get, "/api/org/tickets?org=team-b"));
  EXPECT_EQ(only_b["total_scanned"], 2);
  EXPECT_EQ(body_of(call(Method::Get, "/api/org/tickets?org=%20"))["total_scanned"], 502);

  const Response done = call(Method::Get, "/api/org/tickets?status=done");
  EXPECT_EQ(done.status, 400);
  EXPECT_EQ(done.body, json({{"detail", "未知票据状态 `done`（可用 pending / approved / executed / rejected）"},
                             {"error", "Invalid ticket query"},
                             {"ok", false}})
                           .dump());
}

TEST_F(TicketRoutes, TheQueryIsReadBeforeTheAccessCheck) {
  const struct {
    const char* target;
    server::HeaderList headers;
    int status;
    const char* body;
  } cases[] = {
      {"/api/org/tickets?limit=x", {{"x-auth", "wrong"}}, 400, "Failed to deserialize query string: invalid digit found in string"},
      {"/api/org/tickets?status=a&status=b", {}, 400, "Failed to deserialize query string: duplicate field `status`"},
      {"/api/org/tickets", {{"x-auth", "wrong"}}, 401, R"({"error":"unauthorized","ok":false})"},
      {"/api/org/tickets/team-a/t1", {}, 401, R"({"error":"unauthorized","ok":false})"},
      {"/api/org/tickets/team-a/t1/approve", {{"x-auth", "adm "}}, 404, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Response r = call(c.target == std::string("/api/org/tickets/team-a/t1/approve") ? Method::Post : Method::Get,
                            c.target, c.headers);
    EXPECT_EQ(r.status, c.status);
    if (c.body) {
      EXPECT_EQ(r.body, c.body);
    }
  }
}

TEST_F(TicketRoutes, RowsCarryEveryKeyAndWhetherTheSessionIsLive) {
  save(ticket_for("team-a", "live", "2026-01-01 00:00:00", "executed"));
  ApprovalTicket other = ticket_for("team-a", "gone", "2026-01-01 00:00:01");
  other.session_id = "conv-2";
  save(other);
  const Response shown = call(Method::Get, "/api/org/tickets/team-a/live");
  ASSERT_EQ(shown.status, 200);
  EXPECT_TRUE(shown.body.starts_with(R"({"ok":true,"ticket":{"action":"write_file","agent_id":null,"approved_at":null,)"))
      << shown.body;
  const json row = body_of(shown)["ticket"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : row.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "agent_id", "approved_at", "args_hash", "call_id", "can_approve",
                                            "created_at", "exact_preview", "executed_at", "id", "note", "org_id",
                                            "rejected_at", "session_id", "status", "target"}));
  EXPECT_EQ(row["can_approve"], true) << "whatever its status";
  EXPECT_EQ(body_of(call(Method::Get, "/api/org/tickets/team-a/gone"))["ticket"]["can_approve"], false);
  const json listed = body_of(call(Method::Get, "/api/org/tickets"));
  EXPECT_EQ(listed["rows"][0]["can_approve"], false);
  EXPECT_EQ(listed["rows"][1]["can_approve"], true);

  const Response missing = call(Method::Get, "/api/org/tickets/team-a/none");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(body_of(missing)["error"], "Ticket not found");
  EXPECT_TRUE(body_of(missing)["detail"].get<std::string>().starts_with("读取票据 ")) << missing.body;
  EXPECT_EQ(body_of(call(Method::Get, "/api/org/tickets/team-z/none"))["detail"],
            "组织 `team-z` 不存在（可先用 agent_org 创建组织）");
}

TEST_F(TicketRoutes, ADecisionGoesToTheLiveSessionWhichWritesItBack) {
  ApprovalTicket t = ticket_for("team-a", "t1", "2026-01-01 00:00:00");
  t.call_id = "  call_7 ";
  save(t);
  std::optional<session::ToolConfirm> received;
  // The second pause finds the session's answer written into the ticket.
  on_pause_ = [&] {
    auto command = commands_->try_receive();
    if (!command) return;
    received = std::get<session::ToolConfirm>(*command);
    save(permissions::approve_ticket(t, "user approved"));
  };
  const Response r = call(Method::Post, "/api/org/tickets/team-a/t1/approve");
  EXPECT_EQ(r.status, 202);
  EXPECT_EQ(r.body, R"({"decision":"approve","ok":true,"status":"approved","ticket_id":"t1"})");
  ASSERT_TRUE(received);
  EXPECT_EQ(received->call_id, "call_7");
  EXPECT_EQ(received->trust_uses, 0u);
  EXPECT_TRUE(received->approved);
  EXPECT_EQ(pauses_, 1);
  EXPECT_NE(journal("team-a").find(R"({"event":"ticket_decision","org":"team-a","source":"web","status":"approved","ticket_id":"t1","ts":")"),
            std::string::npos)
      << journal("team-a");

  // A session that does not write back in time: "submitted" after fifteen rereads.
  save(ticket_for("team-a", "t2", "2026-01-01 00:00:01"));
  on_pause_ = nullptr;
  pauses_ = 0;
  const Response rejected = call(Method::Post, "/api/org/tickets/team-a/t2/reject");
  EXPECT_EQ(rejected.status, 202);
  EXPECT_EQ(rejected.body, R"({"decision":"reject","ok":true,"status":"submitted","ticket_id":"t2"})");
  EXPECT_EQ(pauses_, 15);
  auto command = commands_->try_receive();
  ASSERT_TRUE(command);
  EXPECT_FALSE(std::get<session::ToolConfirm>(*command).approved);
}

TEST_F(TicketRoutes, DecisionsAreRefusedInTheirOrder) {
  ApprovalTicket approved = ticket_for("team-a", "approved", "2026-01-01 00:00:00", "approved");
  ApprovalTicket old = ticket_for("team-a", "old", "2026-01-01 00:00:00");
  old.call_id = "   ";
  ApprovalTicket desktop = ticket_for("team-a", "desktop", "2026-01-01 00:00:00");
  desktop.session_id = std::nullopt;
  ApprovalTicket expired = ticket_for("team-a", "expired", "2026-01-01 00:00:00");
  expired.session_id = "conv-9";
  for (const auto& t : {approved, old, desktop, expired, ticket_for("team-a", "t1", "2026-01-01 00:00:00")}) save(t);
  const auto with_length = [](const char* length) {
    return server::HeaderList{{"x-auth", "adm"}, {"Content-Length", length}};
  };
  const struct {
    const char* name;
    const char* target;
    server::HeaderList headers;
    std::function<void()> before;
    int status;
    const char* error;
    const char* detail;
  } cases[] = {
      {"16385", "/api/org/tickets/team-a/t1/approve", with_length("16385"), {}, 413, "Decision request body is too large", nullptr},
      {"+20000", "/api/org/tickets/team-a/t1/approve", with_length("+20000"), {}, 413, "Decision request body is too large", nullptr},
      {"approved", "/api/org/tickets/team-a/approved/approve", with_length("16384"), {}, 409,
       "Ticket is no longer waiting for approval", "status=approved"},
      {"missing", "/api/org/tickets/team-a/none/reject", with_length("-5"), {}, 404, "Ticket not found", nullptr},
      {"blank call id", "/api/org/tickets/team-a/old/approve", {{"x-auth", "adm"}}, {}, 409,
       "This ticket has no call_id and can only be handled in the desktop session", nullptr},
      {"no session id", "/api/org/tickets/team-a/desktop/approve", {{"x-auth", "adm"}}, {}, 409,
       "Ticket belongs to a desktop or expired session; handle it in the desktop app", nullptr},
      {"no live session", "/api/org/tickets/team-a/expired/approve", {{"x-auth", "adm"}}, {}, 409,
       "Ticket belongs to a desktop or expired session; handle it in the desktop app", nullptr},
      {"idle", "/api/org/tickets/team-a/t1/approve", {{"x-auth", "adm"}}, [this] { connection_->running = false; }, 409,
       "This session has no pending confirmation (ticket may be stale)", nullptr},
      {"closed", "/api/org/tickets/team-a/t1/approve", {{"x-auth", "adm"}},
       [this] {
         connection_->running = true;
         commands_->close();
       },
       503, "Session command channel is closed", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) c.before();
    const Response r = call(Method::Post, c.target, c.headers);
    EXPECT_EQ(r.status, c.status);
    const json body = body_of(r);
    EXPECT_EQ(body["error"], c.error);
    EXPECT_EQ(body["ok"], false);
    EXPECT_EQ(body.contains("detail"), c.detail != nullptr || c.status == 404) << r.body;
    if (c.detail) {
      EXPECT_EQ(body["detail"], c.detail);
    }
  }
  EXPECT_EQ(pauses_, 0);
  EXPECT_EQ(journal("team-a"), "") << "refusals journal nothing";
  EXPECT_EQ(permissions::read_approval_ticket(project_.path(), "team-a", "t1")->status, "pending");
}

TEST_F(TicketRoutes, ASecondDecisionOfTheSameTicketWaitsItsTurn) {
  save(ticket_for("team-a", "t1", "2026-01-01 00:00:00"));
  std::optional<Response> second;
  on_pause_ = [&] {
    if (!second) second = call(Method::Post, "/api/org/tickets/team-a/t1/approve");
  };
  EXPECT_EQ(call(Method::Post, "/api/org/tickets/team-a/t1/approve").status, 202);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 409);
  EXPECT_EQ(body_of(*second)["error"], "This ticket is already being processed");
  on_pause_ = nullptr;
  EXPECT_EQ(call(Method::Post, "/api/org/tickets/team-a/t1/approve").status, 202) << "the claim went with the reply";
}

TEST_F(TicketRoutes, WithoutAProjectEveryRouteSaysSoInTheRequestLanguage) {
  state_.project_root = std::nullopt;
  state_.config = std::make_shared<const config::AiConfig>();
  router_ = ticket_api_router(state_);
  for (const char* target : {"/api/org/tickets", "/api/org/tickets/team-a/t1"}) {
    SCOPED_TRACE(target);
    const Response r = call(Method::Get, target);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, R"({"error":"No project root configured","ok":false})");
  }
  const Response zh = call(Method::Post, "/api/org/tickets/team-a/t1/reject",
                           {{"x-auth", "adm"}, {"Accept-Language", "zh-CN,en;q=0.5"}});
  EXPECT_EQ(zh.body, R"({"error":"未配置项目根目录","ok":false})");
}

TEST(TicketDecisionBody, ContentLengthAboveTheCapIsTooLarge) {
  const struct {
    const char* value;
    bool too_large;
  } cases[] = {{"16384", false}, {"16385", true},  {"+20000", true}, {"-5", false},  {"", false},
               {"abc", false},   {"1 0", false},   {"+", false},      {"99999999999999999999999", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(decision_body_too_large({{"Content-Length", c.value}}), c.too_large);
  }
  EXPECT_FALSE(decision_body_too_large({}));
}

}  // namespace
}  // namespace zelt::org_api
