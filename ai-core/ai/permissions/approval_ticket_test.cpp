#include "ai/permissions/approval_ticket.hpp"

#include <fstream>
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file_bytes.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::permissions {
namespace {

struct TicketStore : ::testing::Test {
  zelt::testing::ScopedTempDir dir;
  std::filesystem::path root = dir.path();

  void make_org(const std::string& id) {
    const auto folder = root / ".zelt-agent" / "org" / id;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "org.json") << "{}";
  }
  ApprovalTicket issue(const std::string& org, const std::string& action = "write_file",
                       nlohmann::json args = {{"path", "a.txt"}}) {
    TicketRequest request;
    request.org_id = org;
    request.action = action;
    request.target = approval_ticket_target(args);
    request.arguments = std::move(args);
    request.preview = "写入 a.txt";
    request.call_id = "call-1";
    auto ticket = issue_approval_ticket(root, request);
    EXPECT_TRUE(ticket) << ticket.error();
    return *ticket;
  }
  // A stored ticket with a chosen id, status and creation time.
  void store(const std::string& org, const std::string& id, const std::string& status, const std::string& created) {
    ApprovalTicket ticket;
    ticket.id = id;
    ticket.org_id = org;
    ticket.action = "write_file";
    ticket.status = status;
    ticket.created_at = created;
    ASSERT_TRUE(save_approval_ticket(root, ticket));
  }
};

TEST_F(TicketStore, IssuedTicketsHaveValidIdsAndRoundTripThroughTheirFile) {
  make_org("team");
  for (int i = 0; i < 3; ++i) {
    const auto ticket = issue("team");
    SCOPED_TRACE(ticket.id);
    EXPECT_TRUE(std::regex_match(ticket.id, std::regex(R"(ticket-\d{8}-\d{6}-[0-9a-f]{6})")));
    EXPECT_TRUE(approval_ticket_path(root, "team", ticket.id));
    EXPECT_EQ(ticket.status, "pending");
    EXPECT_EQ(ticket.args_hash.size(), 64u);
    EXPECT_FALSE(ticket.session_id);  // blank ids are stored as null
    EXPECT_EQ(ticket.call_id, "call-1");
    const auto read = read_approval_ticket(root, "team", ticket.id);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, ticket);
  }
}

TEST_F(TicketStore, TheFileIsPrettyJsonInFieldOrderWithNullsAndNoFinalLineBreak) {
  ApprovalTicket ticket;
  ticket.id = "t1";
  ticket.org_id = "team";
  ticket.action = "git";
  ticket.status = "pending";
  ASSERT_TRUE(save_approval_ticket(root, ticket));
  const auto bytes = base::read_file_bytes(root / ".zelt-agent/org/team/tickets/t1.json");
  ASSERT_TRUE(bytes && *bytes);
  EXPECT_EQ(**bytes,
            "{\n  \"id\": \"t1\",\n  \"org_id\": \"team\",\n  \"session_id\": null,\n  \"agent_id\": null,\n"
            "  \"call_id\": null,\n  \"action\": \"git\",\n  \"target\": \"\",\n  \"args_hash\": \"\",\n"
            "  \"exact_preview\": \"\",\n  \"created_at\": \"\",\n  \"status\": \"pending\",\n"
            "  \"approved_at\": null,\n  \"executed_at\": null,\n  \"rejected_at\": null,\n  \"note\": null\n}");
}

TEST_F(TicketStore, InvalidTicketIdsAreRefused) {
  const struct {
    std::string id;
    std::string shown;
  } cases[] = {{"a b", "a b"}, {"a.json", "a.json"}, {"a/b", "a/b"}, {std::string(97, 'x'), std::string(97, 'x')},
               {"  ", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto path = approval_ticket_path(root, "team", c.id);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), "非法票据 id `" + c.shown + "`");
    EXPECT_FALSE(read_approval_ticket(root, "team", c.id));
  }
  EXPECT_TRUE(approval_ticket_path(root, "team", std::string(96, 'x')));
  EXPECT_TRUE(approval_ticket_path(root, "team", " ok_id-1 "));
}

TEST(ApprovalArgsHash, KeyOrderDoesNotCountButContentDoes) {
  const auto a = nlohmann::json::parse(R"({"path":"a.txt","content":"x y","n":[1,{"b":2,"a":1}]})");
  const auto b = nlohmann::json::parse(R"({ "n" : [1, {"a":1, "b":2}], "content":"x y", "path":"a.txt" })");
  const auto spaced = nlohmann::json::parse(R"({"path":"a.txt","content":"x  y","n":[1,{"b":2,"a":1}]})");
  EXPECT_EQ(approval_args_hash(a), approval_args_hash(b));
  EXPECT_NE(approval_args_hash(a), approval_args_hash(spaced));
  EXPECT_EQ(canonical_json_text(b), R"({"content":"x y","n":[1,{"a":1,"b":2}],"path":"a.txt"})");
}

TEST(ApprovalTicketTarget, FirstNonBlankKeyOrThePlaceholder) {
  const std::string long_path(300, 'p');
  const struct {
    nlohmann::json args;
    std::string target;
  } cases[] = {
      {{{"command", "   "}, {"url", "https://x.test"}}, "https://x.test"},
      {{{"content", "x"}}, "(no explicit target)"},
      {{{"path", 3}, {"to", " bob "}}, " bob "},
      {{{"path", long_path}}, std::string(240, 'p')},
      {nlohmann::json::array(), "(no explicit target)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(approval_ticket_target(c.args), c.target);
  }
}

TEST_F(TicketStore, AnIssuedTicketKeepsTheFirst240CharactersOfItsTarget) {
  make_org("team");
  TicketRequest request;
  request.org_id = "team";
  request.action = " write_file ";
  request.target = std::string(300, 't');
  request.arguments = nlohmann::json::object();
  const auto ticket = issue_approval_ticket(root, request);
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->target, std::string(240, 't'));
  EXPECT_EQ(ticket->action, "write_file");
}

TEST(VerifyTicketForCall, CheckOrder) {
  const nlohmann::json args = {{"path", "a.txt"}, {"content", "x"}};
  ApprovalTicket ticket;
  ticket.id = "t1";
  ticket.action = "write_file";
  ticket.args_hash = approval_args_hash(args);
  ticket.status = "approved";
  ApprovalTicket rejected = ticket;
  rejected.status = "rejected";
  const nlohmann::json other = {{"path", "b.txt"}, {"content", "x"}};
  const auto other_hash = approval_args_hash(other);
  const struct {
    const char* name;
    const ApprovalTicket& ticket;
    std::string action;
    nlohmann::json args;
    std::optional<std::string> refusal;
  } cases[] = {
      {"same call in capitals", ticket, "WRITE_FILE", args, std::nullopt},
      {"executed and pending pass", ticket, " write_file ", args, std::nullopt},
      {"other action", ticket, "run_shell_command", args,
       "票据动作不匹配：票据 `t1` 是 `write_file`，本次要执行 `run_shell_command`"},
      {"other action on a rejected ticket", rejected, "git", args, "票据动作不匹配：票据 `t1` 是 `write_file`，本次要执行 `git`"},
      {"other arguments", ticket, "write_file", other,
       "票据参数 hash 不匹配：票据 `t1` 的 args_hash=" + ticket.args_hash.substr(0, 12) + "，本次实际=" +
           other_hash.substr(0, 12) + "（拒绝执行，防“批准 A 执行 B”）"},
      {"rejected", rejected, "write_file", args, "票据 `t1` 已被拒绝"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verify_ticket_for_call(c.ticket, c.action, c.args), c.refusal);
  }
}

TEST_F(TicketStore, ListingSkipsWhatIsNotATicketAndAMissingFolderIsEmpty) {
  make_org("team");
  const auto none = load_approval_tickets(root, "team");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  store("team", "t1", "pending", "2026-01-01 10:00:00");
  const auto folder = root / ".zelt-agent/org/team/tickets";
  std::filesystem::copy_file(folder / "t1.json", folder / "X.JSON");
  std::ofstream(folder / "broken.json") << "{";
  std::ofstream(folder / "note.txt") << "x";
  const auto tickets = load_approval_tickets(root, "team");
  ASSERT_TRUE(tickets);
  ASSERT_EQ(tickets->size(), 1u);
  EXPECT_EQ(tickets->front().id, "t1");
}

TEST_F(TicketStore, ListIsNewestFirstFilteredAndBounded) {
  make_org("team");
  store("team", "a", "pending", "2026-01-01 10:00:00");
  store("team", "b", "executed", "2026-01-02 10:00:00");
  store("team", "c", "pending", "2026-01-02 10:00:00");
  const struct {
    std::string status;
    std::size_t limit;
    std::vector<std::string> ids;
  } cases[] = {{"", 10, {"c", "b", "a"}}, {" Pending ", 10, {"c", "a"}}, {"", 0, {"c"}}, {"rejected", 10, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status + "/" + std::to_string(c.limit));
    const auto tickets = list_approval_tickets(root, "team", c.status, c.limit);
    ASSERT_TRUE(tickets);
    std::vector<std::string> ids;
    for (const auto& t : *tickets) ids.push_back(t.id);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(TicketStore, QueryStatusOrderAndPaging) {
  make_org("a-org");
  make_org("b-org");
  for (int i = 0; i < 120; ++i)
    store(i % 2 ? "a-org" : "b-org", fmt::format("t{:03}", i), i < 110 ? "pending" : "executed",
          fmt::format("2026-01-01 10:{:02}:{:02}", i / 60, i % 60));

  const auto pending = query_approval_tickets(root, TicketQuery{std::nullopt, std::string(" Pending "), 0, 0});
  ASSERT_TRUE(pending) << pending.error();
  EXPECT_EQ(pending->collected, 120u);
  EXPECT_EQ(pending->matched, 110u);
  ASSERT_EQ(pending->tickets.size(), 50u);  // limit 0 means 50
  EXPECT_EQ(pending->tickets.front().id, "t000");  // oldest first
  EXPECT_EQ(pending->tickets.back().id, "t049");

  const auto all = query_approval_tickets(root, TicketQuery{std::nullopt, std::nullopt, 100, 1000});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->tickets.size(), 20u);
  EXPECT_EQ(all->tickets.front().id, "t019");  // newest first, after 100 skipped

  const auto capped = query_approval_tickets(root, TicketQuery{std::nullopt, std::nullopt, 0, 1000});
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->tickets.size(), 120u);

  const auto one = query_approval_tickets(root, TicketQuery{std::string("a-org"), std::string("executed"), 0, 0});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->collected, 60u);
  EXPECT_EQ(one->matched, 5u);

  const auto unknown = query_approval_tickets(root, TicketQuery{std::nullopt, std::string(" Done "), 0, 0});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "未知票据状态 `done`（可用 pending / approved / executed / rejected）");
  EXPECT_FALSE(query_approval_tickets(root, TicketQuery{std::string("missing"), std::nullopt, 0, 0}));
}

TEST_F(TicketStore, QueryCapsAtTwoHundred) {
  make_org("team");
  for (int i = 0; i < 230; ++i)
    store("team", fmt::format("t{:03}", i), "approved", fmt::format("2026-01-01 10:{:02}:{:02}", i / 60, i % 60));
  const auto page = query_approval_tickets(root, TicketQuery{std::nullopt, std::nullopt, 0, 1000});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->tickets.size(), 200u);
}

TEST_F(TicketStore, OrganisationsAreFoldersWithAnOrgFile) {
  make_org("b");
  make_org("a");
  std::filesystem::create_directories(root / ".zelt-agent/org/no-file");
  std::filesystem::create_directories(root / ".zelt-agent/org/org.json-folder/org.json");
  std::ofstream(root / ".zelt-agent/org/a-file");
  make_org("bad\xff");
  EXPECT_EQ(list_project_org_dirs(root), (std::vector<std::string>{"a", "b", "bad\xEF\xBF\xBD"}));
  EXPECT_EQ(existing_org_id(root, " a "), "a");
  EXPECT_FALSE(existing_org_id(root, "no-file"));
  EXPECT_FALSE(existing_org_id(root, "../a"));
  EXPECT_TRUE(list_project_org_dirs(root / "elsewhere").empty());
  EXPECT_EQ(validate_org_id("a b").error(), "非法 id `a b`（只允许字母/数字/-/_）");
  EXPECT_EQ(validate_org_id(std::string(65, 'x')).error(), "org/work item id 不能为空且不能超过 64 字符");
}

TEST(ApprovalTicketTransitions, StatusStampAndNote) {
  ApprovalTicket ticket;
  ticket.status = "pending";
  ticket.note = "old";
  const auto approved = approve_ticket(ticket, "  ");
  EXPECT_EQ(approved.status, "approved");
  EXPECT_TRUE(approved.approved_at);
  EXPECT_EQ(approved.note, "old");
  const auto executed = mark_ticket_executed(approved, " executed ");
  EXPECT_EQ(executed.status, "executed");
  EXPECT_TRUE(executed.executed_at);
  EXPECT_EQ(executed.note, "executed");
  const auto rejected = reject_ticket(ticket, "no");
  EXPECT_EQ(rejected.status, "rejected");
  EXPECT_TRUE(rejected.rejected_at);
}

}  // namespace
}  // namespace zelt::permissions
