// The control actions the user (the session's DelegationControl command, queued control requests)
// and the parent agent (control requests carried by tool results) apply to running and paused
// delegations: list them, steer one, stop one, pause one or all, resume paused ones; the
// terminate and resume operations behind them; and the time-out that rejects delegated calls left
// waiting for the user. Every operation runs on the session's driver thread, with the session it
// owns; failures are reply texts, never errors.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "i18n/localisation.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// Runs one control action (trimmed, ASCII lower case): "list" (the running and paused
// delegations as indented JSON), "steer", "stop"/"abort", "pause", "resume", "pause_all",
// "resume_all"; any other action answers that it is unknown. The reply text, in the session's
// language.
std::string handle_delegation_control(session::Session& session, std::string_view action, std::string_view target,
                                      std::string_view text);

// Ends the running delegation that `id` names (an exact key, else the first key of that agent)
// as Aborted with `reason`, with the calls it left waiting for the user. Nothing when `id` names
// no running delegation.
void terminate_delegation(session::Session& session, std::string_view id, std::string_view reason);

// Resumes the paused delegation that `id` names (a key, a key prefix of one agent, else the
// agent's latest scene) with a fresh run budget and a resume note carrying `instruction`: the
// reply, or the reason it was not resumed (nothing changed then).
std::expected<std::string, std::string> resume_delegation(session::Session& session, std::string_view id,
                                                          std::string_view instruction);

// Rejects, once `task.remote_confirm_timeout_secs` has passed since the latest delegated call
// was queued, every delegated call still waiting for the user and terminates its delegation;
// true when it rejected calls. Arms the deadline when calls wait without one; a time-out of 0
// never expires anything.
bool expire_delegated_confirmations(session::Session& session,
                                    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The id as a user or a model writes it, cleaned: blanks, backticks and double quotes around it
// and trailing ellipses ("…", "...") and asterisks dropped.
std::string normalize_delegation_id(std::string_view id);

// Whether `key` is named by `id`: it begins with `id` and ":", or, for an id holding ":", with `id`.
bool matches_key_prefix(std::string_view key, std::string_view id);

// The text of message `id` with `args` filled in, from the en-US catalogue when `english` is set,
// else from zh-CN (falling back to en-US).
std::string localized_message(bool english, std::string_view id, std::initializer_list<i18n::MessageArg> args = {});

}  // namespace zelt::delegation
