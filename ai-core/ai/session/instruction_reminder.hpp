// The reminder to keep the project instruction file (AGENTS.md / CLAUDE.md) up to date: after a
// round that changed project files, the model gets one fixed user-role hint, at most once in 20
// rounds, and never again in a session whose user refused a write of that file. Skips are logged
// once per session (target "ai.project_doc"), never shown to the model.
//
// Thread-safety: the session's driver thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelt::session {

struct Session;

// The reminder's state in the session.
struct InstructionReminderState {
  // A reminder was injected in this session, and the round it was injected at.
  bool given = false;
  std::uint64_t round = 0;
  // A skip reason was logged in this session.
  bool skip_logged = false;
  bool operator==(const InstructionReminderState&) const = default;
};

// The reminder's text, exactly.
extern const std::string_view kInstructionReminderText;

// Rounds between two reminders.
inline constexpr std::uint64_t kInstructionReminderRounds = 20;

// Called after a round. With `report` set (or delegations running or queued) the wide check runs
// and logs its skip reason ("user_declined", "unattended", "write_blocked", "cooldown"; never
// "doc_absent"); otherwise the narrow check asks for a changed file inside the project root and
// stops silently. The round is the session's count of model replies.
void remind_instruction_file_freshness(Session& session, bool report);

// Installs the reminder in the response loop's after-round slot (the narrow check: the loop sets
// no report flag in this build).
void install_instruction_file_reminder();

}  // namespace zelt::session
