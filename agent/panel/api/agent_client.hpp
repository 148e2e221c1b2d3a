// The panel's client of the agent's HTTP API: the `AgentClient` record (base address, admin token,
// one shared blocking HTTP client), the generic reads and posts, and the fixed operations the pages,
// the page host and the workers call by name. Each operation is one blocking request whose failure
// is one text the caller shows unchanged: the transport's text, the JSON reader's, the agent's own
// `error`, or a localized panel message. Nothing here retries, logs or keeps state between calls.
//
// Every request but the health check carries `X-Auth` with the token when the token is not empty
// (a server with both tokens refuses the chat routes otherwise). Any thread; copies share the HTTP
// client (its connection pool and TLS settings) and nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/core/keys_generate_body.hpp"
#include "base/error.hpp"

namespace zelt::http {
class HttpClient;
}

namespace zelt::panel {

struct PanelSettings;

struct AgentClient {
  std::string base;   // "http://host:port" or "https://host:port"
  std::string token;  // sent as X-Auth; empty sends no header
  std::shared_ptr<const http::HttpClient> http;
};

// The request time-out of the panel's client.
inline constexpr int kAgentRequestTimeoutSeconds = 120;

// "https" (TLS) or "http", "://", the host trimmed of white space with a `[` / `]` pair or strays at
// either end removed, ":" and the port. An IPv6 literal (a host holding ':') is put back in
// brackets, so the address parses.
std::string agent_base_url(std::string_view host, std::uint16_t port, bool tls);

// The client for `settings`: base from `agent_base_url`, token `admin_token` unchanged, a client of
// 120 s. With TLS the agent's certificate is checked against the system roots plus the key set's
// `server.pem` (and `ca.pem`, which signs it under mutual TLS) when they exist; the client identity
// of `tls_client_cert` / `tls_client_key` (trimmed) is presented only when both files read and
// parse as PEM. Never fails: a failing part is left out silently.
AgentClient agent_client_from_settings(const PanelSettings& settings);

// ---- Generic operations (path begins with "/"; the base's trailing "/" are dropped first)

// GET /health without X-Auth; true for a 2xx answer.
bool agent_health(const AgentClient& client);
// GET with X-Auth; a non-2xx status is `zelt-agent-panel-http-status`; the body as JSON.
Result<nlohmann::json> api_get_json(const AgentClient& client, std::string_view path);
// POST `body` as JSON; as `api_get_json`, and an object reply with `ok` false is an error (its
// `error` text, else `zelt-agent-panel-http-op-failed-plain`).
Result<nlohmann::json> api_post_json(const AgentClient& client, std::string_view path, const nlohmann::json& body);

// ---- Fixed operations, each with its reply family

Result<nlohmann::json> api_get_full_config(const AgentClient& client);
Result<void> api_save_full_config(const AgentClient& client, const nlohmann::json& document);
Result<void> api_save_config(const AgentClient& client, const nlohmann::json& body);
Result<std::string> api_reload(const AgentClient& client, std::string_view kind);
Result<nlohmann::json> api_get_tools(const AgentClient& client);
Result<nlohmann::json> api_get_skills(const AgentClient& client);
Result<void> api_save_skills(const AgentClient& client, const nlohmann::json& body);
Result<nlohmann::json> api_get_extensions(const AgentClient& client);
Result<std::string> api_install_plugin(const AgentClient& client, std::string_view source);
Result<std::string> api_install_workflow(const AgentClient& client, std::string_view source);
Result<void> api_save_plugin_settings(const AgentClient& client, bool require_signed, std::string_view market_url);

// The body goes as the record writes it: its six options in order (no `dir`, the agent's keys
// folder).
Result<nlohmann::json> api_generate_keys(const AgentClient& client, const core::KeysGenerateBody& request);

Result<std::string> api_test_connection(const AgentClient& client);
Result<std::string> api_test_email(const AgentClient& client);
Result<std::vector<nlohmann::json>> api_list_agents(const AgentClient& client);
Result<nlohmann::json> api_get_chat_meta(const AgentClient& client);

struct ChatStart {
  std::string job_id;
  std::string conversation_id;
};
Result<ChatStart> api_start_chat(const AgentClient& client, std::string_view message, std::string_view agent,
                                 std::string_view conversation_id, bool plan_first, std::string_view api_id);
Result<nlohmann::json> api_poll_chat_job(const AgentClient& client, std::string_view job_id);
// POST {"id": id, "params": params} to /api/channels/action: the reply's `result` (else the whole
// reply). A refusal (a status outside 200-299 with `ok` false and an `error` text) is that text.
Result<nlohmann::json> api_channel_action(const AgentClient& client, std::string_view id, const nlohmann::json& params);
Result<nlohmann::json> api_add_knowledge(const AgentClient& client, std::string_view summary, std::string_view detail);
Result<nlohmann::json> api_update_knowledge(const AgentClient& client, std::int64_t id, std::string_view summary,
                                            std::string_view detail, std::optional<double> importance);
Result<nlohmann::json> api_list_files(const AgentClient& client, std::string_view path);
Result<std::string> api_read_file(const AgentClient& client, std::string_view path);
Result<void> api_write_file(const AgentClient& client, std::string_view path, std::string_view content);
Result<nlohmann::json> api_task_action(const AgentClient& client, std::string_view action, std::string_view id);
Result<nlohmann::json> api_delete_knowledge(const AgentClient& client, std::int64_t id);

// ---- The configuration pages' calls on the agent

// "approve", "reject" or "revoke" (exactly) as the channel action "pairing_…" with {"code": code};
// any other word is "未知配对动作: {word}" before any request. The action's result value.
Result<nlohmann::json> pairing_action(const AgentClient& client, std::string_view action, std::string_view code);
// POST {} to /api/workflows/sync. An `ok` true reply gives its `message` text (else "ok"); any
// other reply its `error` text, else `zelt-agent-panel-http-workflow-sync-failed`.
Result<std::string> api_sync_workflows(const AgentClient& client);
// POST {"url": source} (a source beginning with "http://" or "https://", case-sensitive) or
// {"path": source} to /api/mcp/packs/install; the reply judged as for the workflow sync, with
// `zelt-agent-panel-http-mcp-install-failed`.
Result<std::string> api_install_mcp_pack(const AgentClient& client, std::string_view source);
// POST {"action": action, "key": key} to /api/plugins/trusted-keys; the reply as `api_post_json`.
Result<nlohmann::json> api_trusted_key_action(const AgentClient& client, std::string_view action, std::string_view key);
// GET /api/agents/soul-default?agent=… (the id percent-encoded); the body as JSON whatever the
// status.
Result<nlohmann::json> api_get_soul_default(const AgentClient& client, std::string_view agent_id);

// GET /api/conversation?id=… (none for an empty id), the reply read whatever the status: its
// `messages` as (role, content) pairs, a role that is not text "ai", a content that is not text
// empty.
Result<std::vector<std::pair<std::string, std::string>>> load_conversation_messages(const AgentClient& client,
                                                                                    std::string_view id);
// GET /api/conversations?agent=…, read whatever the status: the reply's `conversations` array
// (empty when not an array).
Result<std::vector<nlohmann::json>> list_agent_conversations(const AgentClient& client, std::string_view agent_id);

// ---- The Chat page's calls

// POST {"agent": id} (and "title" when given) to /api/conversation/new; the whole reply whatever
// the status, unjudged.
Result<nlohmann::json> api_new_conversation(const AgentClient& client, std::string_view agent_id,
                                            std::optional<std::string_view> title);
// POST {"job_id": id} to /api/chat/abort. Success for `ok` true; else the reply's `error` text, or
// `zelt-agent-panel-http-abort-failed-plain`; a transport failure or a body that is not JSON gives
// its own text.
Result<void> api_chat_abort(const AgentClient& client, std::string_view job_id);
// POST {"job_id": id, "command": command} to /api/chat/confirm; judged as the abort, with
// `zelt-agent-panel-http-confirm-failed-plain`.
Result<void> api_chat_confirm(const AgentClient& client, std::string_view job_id, std::string_view command);

}  // namespace zelt::panel
