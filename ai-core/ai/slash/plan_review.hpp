// The review of a plan that waits for the user: "/plan" shows it, approves or rejects it, and a
// short plain reply ("批准", "lgtm", "拒绝") is recognised as an approval or a rejection, so the
// user need not type the command. The plan, its review flag and the effects of approval and
// rejection belong to the session (its services); these read the plan fields only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/slash/slash_command.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::slash {

// `Approve` or `Reject` for a reply (trimmed, at most 24 characters, without "!", "！", "?" or
// "？") found in the rejection list or else the approval list, compared lower-cased and as
// typed; nothing otherwise. Pure.
std::optional<PlanAction> is_plan_approval_phrase(std::string_view reply);

// `Show`: the plan waiting for review with its steps and how to answer, or "当前无待审查计划。"
// when no plan waits. `Approve` and `Reject` hand the session to its plan approval or rejection
// and answer that text unchanged. The thread that owns the session.
std::string plan_review_text(session::Session& session, PlanAction action);

}  // namespace zelt::slash
