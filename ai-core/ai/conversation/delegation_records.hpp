// The two delegation records a conversation keeps: `DelegationRecord`, one finished delegation
// attempt of the conversation's `delegations` list, and `PendingDelegationDelivery`, a result
// that has not reached the parent's tool call yet and waits in the work-session state. Both are
// read and written by field name. The delegation code (session/delegation/) fills them; they are
// declared here because the conversation snapshot carries them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/record/record.hpp"

namespace zelt::conversation {

// One finished delegation attempt, as the parent conversation remembers it.
struct DelegationRecord {
  std::string agent_id;
  std::string agent_name;
  std::optional<std::string> role_id;
  std::string task;        // as delegated
  std::string reply;       // the sub-agent's final reply, or the reason the attempt ended
  bool success = false;    // true only for a completed attempt
  std::uint64_t rounds = 0;
  std::uint64_t calls = 0;
  std::string stop_reason;  // the end's word: "completed", "failed", "limit" and so on
  // The delegation's team; absent when it had none or the parent's own team.
  std::optional<std::string> team_id;
  bool operator==(const DelegationRecord&) const = default;
};
constexpr auto record_fields(record::of<DelegationRecord>) {
  using R = DelegationRecord;
  using record::field;
  return record::describe<R>("DelegationRecord", field("agent_id", &R::agent_id), field("agent_name", &R::agent_name),
                             field("role_id", &R::role_id), field("task", &R::task), field("reply", &R::reply),
                             field("success", &R::success), field("rounds", &R::rounds, record::default_value),
                             field("calls", &R::calls, record::default_value),
                             field("stop_reason", &R::stop_reason, record::default_value),
                             field("team_id", &R::team_id, record::skip_if_none, record::default_value));
}
ZELT_RECORD_CODEC_DECLARE(DelegationRecord);

// A sub-agent's result that has not reached the parent's tool call yet and is delivered again
// later. Times are Unix seconds.
struct PendingDelegationDelivery {
  std::string agent_id;
  std::string agent_name;
  std::optional<std::string> parent_call_id;
  std::string body;
  std::uint32_t attempts = 0;  // failed retries so far
  std::int64_t created_at_secs = 0;
  std::int64_t next_retry_at_secs = 0;  // no retry before this
  bool operator==(const PendingDelegationDelivery&) const = default;
};
constexpr auto record_fields(record::of<PendingDelegationDelivery>) {
  using R = PendingDelegationDelivery;
  using record::field;
  return record::describe<R>("PendingDelegationDelivery", field("agent_id", &R::agent_id),
                             field("agent_name", &R::agent_name), field("parent_call_id", &R::parent_call_id),
                             field("body", &R::body), field("attempts", &R::attempts, record::default_value),
                             field("created_at_secs", &R::created_at_secs, record::default_value),
                             field("next_retry_at_secs", &R::next_retry_at_secs, record::default_value));
}
ZELT_RECORD_CODEC_DECLARE(PendingDelegationDelivery);

}  // namespace zelt::conversation
