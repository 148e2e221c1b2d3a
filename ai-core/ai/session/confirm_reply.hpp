// Typed confirmation replies: a line a user types while tool calls wait for them. Ticket commands
// ("/ticket reject <id>", "票据 <id>") are recognised first; any other line becomes one canonical
// choice applied to the session's pending calls. The terminal's confirmation prompt, the remote
// session pool and the batch executor's reply handler all answer through here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::session {

struct Session;

// What the confirmation reply reaches of the subsystems that own choices and tickets. Called on
// the thread that owns the session. The built-ins know no phrases, no tickets and no pending
// batch: they never report an answer as applied.
class ConfirmReplyServices {
 public:
  virtual ~ConfirmReplyServices() = default;
  // The canonical choice of a typed line ("1" to "6", "trust all", ...). Built in: the
  // answer grammar of confirm_prompt.hpp.
  virtual std::string parse_confirm_choice(std::string_view line);
  // Rejects approval ticket `id`; answers the text to show, or nothing. Built in: nothing.
  virtual std::optional<std::string> reject_approval_ticket(Session& session, std::string_view id);
  // Applies `choice` to the session's pending tool calls; false when nothing is pending or the
  // choice is not known. Built in: false.
  virtual bool apply_confirm_choice(Session& session, std::string_view choice);
};

// The services in use: the installed ones, else the built-ins. `install_confirm_reply_services`
// is called once at start-up, before any session runs.
ConfirmReplyServices& confirm_reply_services();
void install_confirm_reply_services(std::shared_ptr<ConfirmReplyServices> services);

enum class TicketAction { Approve, Reject };
struct TicketCommand {
  TicketAction action;
  std::string id;
  bool operator==(const TicketCommand&) const = default;
};

// The ticket command of a line that the caller has already trimmed and lower-cased: a reject
// prefix ("/ticket reject ", "ticket reject ", "票据拒绝 ") or an approve prefix ("/ticket approve
// ", "/ticket ", "ticket approve ", "票据 "), tried in that order and compared exactly, followed by
// a non-empty id (trimmed). Nothing otherwise.
std::optional<TicketCommand> parse_ticket_command(std::string_view lowered);
std::optional<std::string> parse_ticket_reject_command(std::string_view lowered);
std::optional<std::string> parse_ticket_approve_command(std::string_view lowered);

// Whether `line` was taken as an answer: a ticket rejection always is (whatever the rejection
// reports, even with nothing pending); a ticket approval or any other line is taken when the
// choice applies to the pending calls.
bool apply_confirm_reply_text(Session& session, std::string_view line,
                              ConfirmReplyServices& services = confirm_reply_services());

}  // namespace zelt::session
