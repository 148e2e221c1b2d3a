// The vocabulary by which a message that arrives while the agent works is told apart without a
// model: stop, correction (steering), added context, or the next request; the steering command's
// prefix; and the answer to the question whether work may be delegated. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelt::session {

enum class BusyMessageClass { Inject, Stop, Steer, Followup };
enum class DelegationReply { Allow, Deny, NoDecision };

struct BusyMessageVerdict {
  std::optional<BusyMessageClass> kind;
  // Cut the current step short instead of waiting for it to end.
  bool urgent = false;
  bool operator==(const BusyMessageVerdict&) const = default;
};

bool is_stop_request(std::string_view text);
bool is_correction_message(std::string_view text);
// Contains "!" or "！" and at least two other characters that are not white space.
bool is_emphatic_message(std::string_view text);
bool is_steering_message(std::string_view text, bool force);
// `abort` is the remote channels' abort-word test of the same text, made by the caller.
BusyMessageVerdict classify_busy_message(std::string_view text, bool force_steer, bool steering_enabled, bool abort);
// `abort_command` as above.
bool wants_immediate_interrupt(std::string_view text, bool abort_command);
// Whether a message deserves attention on its own while a confirmation question is pending.
bool is_substantive_message(std::string_view text);
// The trimmed text without its steering command word ("/中断纠偏", "/abort-steer", "/steer", …).
std::string parse_steer_command(std::string_view text);
DelegationReply classify_delegation_reply(std::string_view text);

}  // namespace zelt::session
