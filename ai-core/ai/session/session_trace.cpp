#include "ai/session/session_trace.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "ai/provider/text_case.hpp"
#include "base/json_lines.hpp"
#include "base/paths.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::session {

namespace {

// Well-formed UTF-8 (ill-formed bytes replaced), so that every line can be written as JSON.
std::string well_formed(std::string_view text) {
  return base::is_valid_utf8(text) ? std::string(text) : base::decode_utf8_lossy(text);
}

std::string cut(std::string_view text, std::size_t chars) {
  return std::string(provider::first_chars(well_formed(text), chars));
}

std::string redacted_cut(std::string_view text, std::size_t chars) {
  return cut(log::redact_secrets_in_text(well_formed(text)), chars);
}

nlohmann::json message_detail(std::string text, std::string_view agent_id, std::string_view conversation_id,
                              std::uint64_t turn) {
  return {{"agent_id", well_formed(agent_id)},
          {"conversation_id", well_formed(conversation_id)},
          {"text", std::move(text)},
          {"turn", turn}};
}

}  // namespace

std::filesystem::path session_trace_path() { return base::data_path("ai/session_trace.jsonl"); }

void append_session_trace(const config::AiConfig& config, std::string_view event, const nlohmann::json& detail) {
  if (!config.task.session_trace) return;
  // nlohmann::json keeps object keys in ascending order, which is the order the trace is written in.
  const nlohmann::json line = {{"detail", detail}, {"event", well_formed(event)}, {"ts", base::unix_now_secs()}};
  (void)base::append_json_line(session_trace_path(), line);
}

void trace_user_message(const config::AiConfig& config, std::string_view text, std::string_view agent_id,
                        std::string_view conversation_id, std::uint64_t turn) {
  if (!config.task.session_trace) return;
  append_session_trace(config, "user",
                       message_detail(redacted_cut(text, kTraceUserChars), agent_id, conversation_id, turn));
}

void trace_assistant_message(const config::AiConfig& config, std::string_view text, std::string_view agent_id,
                             std::string_view conversation_id, std::uint64_t turn) {
  if (!config.task.session_trace) return;
  const std::string whole = well_formed(text);
  if (base::trim_unicode_space(whole).empty()) return;
  append_session_trace(config, "assistant",
                       message_detail(redacted_cut(whole, kTraceTextChars), agent_id, conversation_id, turn));
}

void trace_tool_call(const config::AiConfig& config, std::string_view name, std::string_view call_id, bool ok,
                     std::string_view arguments, std::string_view agent_id, std::string_view conversation_id,
                     std::uint64_t turn) {
  if (!config.task.session_trace) return;
  append_session_trace(config, "tool",
                       {{"agent_id", well_formed(agent_id)},
                        {"args", cut(arguments, kTraceTextChars)},
                        {"call_id", well_formed(call_id)},
                        {"conversation_id", well_formed(conversation_id)},
                        {"name", well_formed(name)},
                        {"ok", ok},
                        {"turn", turn}});
}

void trace_delegation_event(const config::AiConfig& config, std::string_view agent_id, std::string_view phase) {
  append_session_trace(config, "delegation", {{"agent_id", well_formed(agent_id)}, {"phase", well_formed(phase)}});
}

void trace_plan_event(const config::AiConfig& config, std::string_view action, std::uint64_t steps) {
  append_session_trace(config, "plan", {{"action", well_formed(action)}, {"steps", steps}});
}

}  // namespace zelt::session
