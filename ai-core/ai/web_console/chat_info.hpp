// What the console's chat page reads around a chat: the agents, the chat metadata, the chat
// status with the web chat jobs under way, the test of one API profile and the usage summary.
// Each loads the current configuration afresh and answers compact JSON text with its keys in
// ascending byte order; nothing is kept or written. Any thread; the test blocks its caller for
// one model call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/provider/provider_transport.hpp"

namespace zelt::web_console {

// {"agents":[{"id","name","system_prompt"}]}: the custom agents in order, then the built-ins of
// the prompt language that no custom agent replaces (hidden built-ins included).
std::string list_agents_json();

// The built-in default persona (`AgentSoulConfig` as an object) of the agent `agent_id`, trimmed,
// "assistant" when that leaves nothing, in the configured prompt language; "{}" when the record
// cannot be written.
std::string soul_default_json(std::string_view agent_id);

// The chat metadata: agents, API-profile summaries, switch mode, switches, folders, the active
// agent and conversation, and the time-outs (`reply_timeout_secs` always 180).
std::string chat_meta_json();

// `ai_enabled`, `ai_ready`, `use_agent`, `active_api_id`, `profile` (or null), `issues`, `jobs`.
std::string chat_status_json(std::optional<std::string_view> api_id);

// The failure kind of a probe's error text: payment, auth, network, rate_limit or other, by
// fragments of its full Unicode lower-case form.
std::string_view probe_failure_kind(std::string_view error_text);

// Refuses an unchosen or unusable profile (kind "config"), else probes it once without failover:
// {"ok":true,"kind":"ok","message","profile","usage"} or {"ok":false,"error","kind","profile"}.
std::string test_api_profile_json(std::optional<std::string_view> api_id,
                                  const provider::ProviderTransport& transport = provider::default_provider_transport());

// The usage ledger's counts with the session's cache hit rate and savings.
std::string usage_summary_json();

}  // namespace zelt::web_console
