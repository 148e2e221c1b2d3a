#include "ai/session/confirm_reply.hpp"

#include <memory>
#include <mutex>

#include "ai/session/confirm_prompt.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

std::string ConfirmReplyServices::parse_confirm_choice(std::string_view line) {
  return zelt::session::parse_confirm_choice(line);
}
std::optional<std::string> ConfirmReplyServices::reject_approval_ticket(Session&, std::string_view) {
  return std::nullopt;
}
bool ConfirmReplyServices::apply_confirm_choice(Session&, std::string_view) { return false; }

namespace {
struct Installed {
  std::mutex mu;
  std::shared_ptr<ConfirmReplyServices> services = std::make_shared<ConfirmReplyServices>();  // guarded by mu
};
Installed& installed() {
  static Installed slot;
  return slot;
}
}  // namespace

// Installed once at start-up and never replaced while sessions run, so the reference stays valid.
ConfirmReplyServices& confirm_reply_services() {
  auto& slot = installed();
  std::lock_guard lock(slot.mu);
  return *slot.services;
}
void install_confirm_reply_services(std::shared_ptr<ConfirmReplyServices> services) {
  if (!services) services = std::make_shared<ConfirmReplyServices>();
  auto& slot = installed();
  std::lock_guard lock(slot.mu);
  slot.services = std::move(services);
}

std::optional<TicketCommand> parse_ticket_command(std::string_view lowered) {
  struct Prefix {
    std::string_view text;
    TicketAction action;
  };
  static constexpr Prefix kPrefixes[] = {
      {"/ticket reject ", TicketAction::Reject}, {"ticket reject ", TicketAction::Reject},
      {"票据拒绝 ", TicketAction::Reject},       {"/ticket approve ", TicketAction::Approve},
      {"/ticket ", TicketAction::Approve},       {"ticket approve ", TicketAction::Approve},
      {"票据 ", TicketAction::Approve}};
  for (const auto& p : kPrefixes) {
    if (lowered.size() < p.text.size() || lowered.substr(0, p.text.size()) != p.text) continue;
    const std::string_view id = base::trim_unicode_space(lowered.substr(p.text.size()));
    if (id.empty()) continue;
    return TicketCommand{p.action, std::string(id)};
  }
  return std::nullopt;
}

std::optional<std::string> parse_ticket_reject_command(std::string_view lowered) {
  auto command = parse_ticket_command(lowered);
  if (!command || command->action != TicketAction::Reject) return std::nullopt;
  return std::move(command->id);
}

std::optional<std::string> parse_ticket_approve_command(std::string_view lowered) {
  auto command = parse_ticket_command(lowered);
  if (!command || command->action != TicketAction::Approve) return std::nullopt;
  return std::move(command->id);
}

bool apply_confirm_reply_text(Session& session, std::string_view line, ConfirmReplyServices& services) {
  const std::string lowered = base::unicode_lower(base::trim_unicode_space(line));
  if (auto ticket = parse_ticket_command(lowered)) {
    if (ticket->action == TicketAction::Reject) {
      (void)services.reject_approval_ticket(session, ticket->id);
      return true;
    }
    return services.apply_confirm_choice(session, lowered);
  }
  return services.apply_confirm_choice(session, services.parse_confirm_choice(line));
}

}  // namespace zelt::session
