// Approval tickets: the durable record of one tool call that waits for a person's approval, kept
// as one JSON file per ticket in the `tickets` folder of an agent organisation of the project
// (`.zelt-agent/org/<organisation>/tickets/<ticket id>.json`). A ticket pins what was approved,
// the action and a hash of the exact arguments, so that the approval of one call cannot run
// another. Also the organisation folders the tickets live in.
//
// Tickets are plain files without locks: each save is atomic, and two writers of one ticket (a
// session's write-back and an approval from elsewhere) overwrite each other in the order they
// save. Every failure is an error text for the caller; nothing is logged here. Any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/agent_org/org_folder.hpp"
#include "base/record/record.hpp"

namespace zelt::permissions {

struct ApprovalTicket {
  std::string id;
  std::string org_id;
  std::optional<std::string> session_id;
  std::optional<std::string> agent_id;
  std::optional<std::string> call_id;
  // The tool name of the call, trimmed.
  std::string action;
  // What the call acts on, at most 240 characters.
  std::string target;
  // 64 lower-case hexadecimal digits: SHA-256 of the arguments' canonical JSON text.
  std::string args_hash;
  // The confirmation text shown for the call, at most 4000 characters.
  std::string exact_preview;
  // Local "%Y-%m-%d %H:%M:%S".
  std::string created_at;
  // "pending", "approved", "executed" or "rejected".
  std::string status;
  std::optional<std::string> approved_at;
  std::optional<std::string> executed_at;
  std::optional<std::string> rejected_at;
  // The last note given with a status change that was not blank.
  std::optional<std::string> note;
  bool operator==(const ApprovalTicket&) const = default;
};
constexpr auto record_fields(record::of<ApprovalTicket>) {
  return record::describe<ApprovalTicket>("ApprovalTicket",
      record::field("id", &ApprovalTicket::id),
      record::field("org_id", &ApprovalTicket::org_id),
      record::field("session_id", &ApprovalTicket::session_id),
      record::field("agent_id", &ApprovalTicket::agent_id),
      record::field("call_id", &ApprovalTicket::call_id),
      record::field("action", &ApprovalTicket::action),
      record::field("target", &ApprovalTicket::target),
      record::field("args_hash", &ApprovalTicket::args_hash),
      record::field("exact_preview", &ApprovalTicket::exact_preview),
      record::field("created_at", &ApprovalTicket::created_at),
      record::field("status", &ApprovalTicket::status),
      record::field("approved_at", &ApprovalTicket::approved_at),
      record::field("executed_at", &ApprovalTicket::executed_at),
      record::field("rejected_at", &ApprovalTicket::rejected_at),
      record::field("note", &ApprovalTicket::note));
}

// The status changes: the status word, its time stamp (local "%Y-%m-%d %H:%M:%S"), and the
// trimmed note when it is not blank (a blank note keeps the old one).
ApprovalTicket approve_ticket(ApprovalTicket ticket, std::string_view note);
ApprovalTicket mark_ticket_executed(ApprovalTicket ticket, std::string_view note);
ApprovalTicket reject_ticket(ApprovalTicket ticket, std::string_view note);

// ---- Organisation folders ----

// The organisation id check, folder, list and existence test of the organisation model
// (ai/agent_org/org_folder.hpp).
using agent_org::existing_org_id;
using agent_org::list_project_org_dirs;
using agent_org::org_dir;
using agent_org::validate_org_id;

// ---- Tickets ----

// `<organisation folder>/tickets/<id>.json`; "非法票据 id `{}`" (with the trimmed id) unless the
// trimmed id has 1 to 96 characters, each an ASCII letter, digit, "-" or "_".
std::expected<std::filesystem::path, std::string> approval_ticket_path(const std::filesystem::path& project_root,
                                                                       std::string_view org_id,
                                                                       std::string_view ticket_id);

// The arguments as canonical JSON text: object members sorted by key, no white space anywhere.
std::string canonical_json_text(const nlohmann::json& value);

// SHA-256 of the canonical JSON text, 64 lower-case hexadecimal digits.
std::string approval_args_hash(const nlohmann::json& arguments);

// The first of `path`, `command`, `url`, `query`, `sql`, `title`, `to` whose value is a string
// whose first 240 characters are not blank: those characters as they are. Else
// "(no explicit target)".
std::string approval_ticket_target(const nlohmann::json& arguments);

// What a new ticket is made from.
struct TicketRequest {
  std::string org_id;
  std::string action;
  std::string target;
  nlohmann::json arguments;
  std::string preview;
  std::string session_id;
  std::string agent_id;
  std::string call_id;
};

// The id of a new ticket: "ticket-%Y%m%d-%H%M%S-" (local time) and the first six characters of a
// random version-4 UUID.
std::string new_approval_ticket_id();

// Creates a "pending" ticket (blank session, agent and call ids stored as null), saves it and
// gives it.
std::expected<ApprovalTicket, std::string> issue_approval_ticket(const std::filesystem::path& project_root,
                                                                 const TicketRequest& request);

// Writes the ticket to its file: pretty JSON, two spaces, absent values as null, no final line
// break, atomically.
std::expected<void, std::string> save_approval_ticket(const std::filesystem::path& project_root,
                                                      const ApprovalTicket& ticket);

std::expected<ApprovalTicket, std::string> read_approval_ticket(const std::filesystem::path& project_root,
                                                                std::string_view org_id, std::string_view ticket_id);

// Every readable ticket of the organisation, in no particular order: entries whose extension is
// exactly "json"; unreadable ones are left out. A missing folder gives none.
std::expected<std::vector<ApprovalTicket>, std::string> load_approval_tickets(const std::filesystem::path& project_root,
                                                                              std::string_view org_id);

// The organisation's tickets of the (trimmed, lower-cased) status, all when it is blank, newest
// first (`created_at`, then `id`, descending), at most `limit` taken into 1 to 200.
std::expected<std::vector<ApprovalTicket>, std::string> list_approval_tickets(const std::filesystem::path& project_root,
                                                                              std::string_view org_id,
                                                                              std::string_view status,
                                                                              std::size_t limit);

struct TicketQuery {
  std::optional<std::string> org_id;
  std::optional<std::string> status;
  std::size_t offset = 0;
  // 0 means 50; above 200 means 200.
  std::size_t limit = 0;
};

struct TicketPage {
  std::vector<ApprovalTicket> tickets;
  // The tickets collected (at most the newest 500 of each organisation).
  std::size_t collected = 0;
  // Of those, the tickets of the requested status.
  std::size_t matched = 0;
};

// The page of the list route: one organisation (which must exist) or every organisation of the
// project; "未知票据状态 `{}`（可用 pending / approved / executed / rejected）" for another status;
// "pending" oldest first, everything else newest first.
std::expected<TicketPage, std::string> query_approval_tickets(const std::filesystem::path& project_root,
                                                              const TicketQuery& query);

// Reads a ticket of an organisation that must exist.
std::expected<ApprovalTicket, std::string> read_org_approval_ticket(const std::filesystem::path& project_root,
                                                                    std::string_view org_id,
                                                                    std::string_view ticket_id);

// None when the call may run under the ticket; otherwise, checked in this order, the action
// mismatch, the argument-hash mismatch (12 characters of each hash), or the rejected ticket.
std::optional<std::string> verify_ticket_for_call(const ApprovalTicket& ticket, std::string_view action,
                                                  const nlohmann::json& arguments);

}  // namespace zelt::permissions
