// The session trace: an optional JSON Lines log, "session_trace.jsonl" in the data directory's
// `ai` folder, of what happens in agent sessions (user messages, replies, tool calls, turn
// starts, delegations, plans), for debugging and later analysis; nothing reads it back. Every
// writer does nothing unless the configuration's task setting `session_trace` is on.
//
// A line is {"detail": {...}, "event": "...", "ts": unix seconds}, keys in alphabetical order at
// every level. Sessions of every thread and process append to the one file without a lock: each
// line is built whole and written with one append, so lines never mix. Every failure is ignored.
// User and assistant texts pass the secret redaction before they are written. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/config/ai_config.hpp"

namespace zelt::session {

// Characters kept of a user text, and of an assistant text or a tool call's arguments.
inline constexpr std::size_t kTraceUserChars = 4000;
inline constexpr std::size_t kTraceTextChars = 8000;

std::filesystem::path session_trace_path();

// Appends one line with `event`, `detail` and the time now.
void append_session_trace(const config::AiConfig& config, std::string_view event, const nlohmann::json& detail);

// "user": the first kTraceUserChars characters of `text`.
void trace_user_message(const config::AiConfig& config, std::string_view text, std::string_view agent_id,
                        std::string_view conversation_id, std::uint64_t turn);
// "assistant": the first kTraceTextChars characters; a blank reply writes nothing.
void trace_assistant_message(const config::AiConfig& config, std::string_view text, std::string_view agent_id,
                             std::string_view conversation_id, std::uint64_t turn);
// "tool": the arguments' first kTraceTextChars characters, as given (the tool results step
// redacts them).
void trace_tool_call(const config::AiConfig& config, std::string_view name, std::string_view call_id, bool ok,
                     std::string_view arguments, std::string_view agent_id, std::string_view conversation_id,
                     std::uint64_t turn);
// "delegation": a delegated agent started ("start") or ended ("end").
void trace_delegation_event(const config::AiConfig& config, std::string_view agent_id, std::string_view phase);
// "plan": a plan was created ("create") with `steps` steps.
void trace_plan_event(const config::AiConfig& config, std::string_view action, std::uint64_t steps);

}  // namespace zelt::session
