#include "ai/session/confirm_reply.hpp"
#include "ai/session/session.hpp"

#include <gtest/gtest.h>

namespace zelt::session {
namespace {

// Records what the reply handling asked for; a choice applies only while calls are pending.
class RecordingServices : public ConfirmReplyServices {
 public:
  std::optional<std::string> reject_approval_ticket(Session&, std::string_view id) override {
    rejected.emplace_back(id);
    return std::nullopt;
  }
  bool apply_confirm_choice(Session&, std::string_view choice) override {
    applied.emplace_back(choice);
    return pending && choice == "1";
  }
  bool pending = false;
  std::vector<std::string> rejected;
  std::vector<std::string> applied;
};

TEST(ParseTicketCommand, PrefixesInOrder) {
  const struct {
    const char* line;
    std::optional<TicketCommand> expected;
  } cases[] = {
      {"/ticket reject x", TicketCommand{TicketAction::Reject, "x"}},
      {"ticket reject  t-1 ", TicketCommand{TicketAction::Reject, "t-1"}},
      {"票据拒绝 a1", TicketCommand{TicketAction::Reject, "a1"}},
      {"/ticket approve a1", TicketCommand{TicketAction::Approve, "a1"}},
      {"/ticket a1", TicketCommand{TicketAction::Approve, "a1"}},
      {"ticket approve a1", TicketCommand{TicketAction::Approve, "a1"}},
      {"票据 a1", TicketCommand{TicketAction::Approve, "a1"}},
      {"ticket reject", std::nullopt},
      {"ticket reject ", std::nullopt},
      {"/ticket", std::nullopt},
      {"/TICKET REJECT X", std::nullopt},  // callers lower-case first
      {"1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_ticket_command(c.line), c.expected);
  }
  EXPECT_EQ(parse_ticket_reject_command("/ticket reject x"), "x");
  EXPECT_EQ(parse_ticket_reject_command("/ticket approve x"), std::nullopt);
  EXPECT_EQ(parse_ticket_approve_command("票据 x"), "x");
}

TEST(ApplyConfirmReplyText, TicketsFirstThenTheChoice) {
  Session session;
  RecordingServices services;

  // A rejection is taken even with nothing pending; the id arrives lower-cased.
  EXPECT_TRUE(apply_confirm_reply_text(session, "  /TICKET REJECT X ", services));
  EXPECT_EQ(services.rejected, std::vector<std::string>{"x"});
  EXPECT_TRUE(services.applied.empty());

  // "ticket reject" alone is no ticket command: it goes on to the choice, lower-cased.
  EXPECT_FALSE(apply_confirm_reply_text(session, "Ticket Reject", services));
  EXPECT_EQ(services.applied.back(), "ticket reject");

  // An approval hands the whole lower-cased line to the choice.
  EXPECT_FALSE(apply_confirm_reply_text(session, "/Ticket A1", services));
  EXPECT_EQ(services.applied.back(), "/ticket a1");

  // With nothing pending, "1" is not taken; with calls pending it is.
  EXPECT_FALSE(apply_confirm_reply_text(session, "1", services));
  services.pending = true;
  EXPECT_TRUE(apply_confirm_reply_text(session, " 1 ", services));
}

TEST(ApplyConfirmReplyText, BuiltInsTakeOnlyTicketRejections) {
  Session session;
  EXPECT_FALSE(apply_confirm_reply_text(session, "1"));
  EXPECT_TRUE(apply_confirm_reply_text(session, "票据拒绝 t"));
}

}  // namespace
}  // namespace zelt::session
