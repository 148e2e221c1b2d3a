#include "agent/panel/api/agent_client.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <nlohmann/json.hpp>

#include "agent/core/key_set.hpp"
#include "agent/panel/api/reply_members.hpp"
#include "agent/panel/app/panel_settings.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/http/http_client.hpp"
#include "base/http/url_text.hpp"
#include "base/paths.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

enum class Auth { Send, Never };

// The base without its trailing "/", then the path.
std::string request_url(const AgentClient& client, std::string_view path) {
  std::string_view base = client.base;
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + std::string(path);
}

// One request; a body is sent as JSON text (`body_text` as given, else `body` dumped).
std::expected<http::HttpResponse, http::TransportError> exchange(const AgentClient& client, http::Method method,
                                                                 std::string_view path, const json* body,
                                                                 Auth auth = Auth::Send,
                                                                 const std::string* body_text = nullptr) {
  http::HttpRequest request;
  request.method = method;
  request.url = request_url(client, path);
  if (auth == Auth::Send && !client.token.empty()) request.headers.push_back({"X-Auth", client.token});
  if (body != nullptr || body_text != nullptr) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = body_text != nullptr ? *body_text : body->dump();
  }
  if (!client.http) {
    http::TransportError missing;
    missing.kind = http::TransportErrorKind::Other;
    missing.message = "no HTTP client";
    return std::unexpected(missing);
  }
  return client.http->send(request);
}

Error transport(const http::TransportError& error) { return Error(error.full_text()); }

Error status_error(int status) {
  return Error(active_text("zelt-agent-panel-http-status", {{"status", http::status_text(status)}}));
}

Result<json> decode(std::string_view body) {
  auto parsed = record::parse_json(body);
  if (!parsed) return std::unexpected(Error(parsed.error().message));
  return *std::move(parsed);
}


bool ok_is_true(const json& reply) {
  if (!reply.is_object()) return false;
  const auto it = reply.find("ok");
  return it != reply.end() && it->is_boolean() && it->get<bool>();
}

Error agent_error_or(const json& reply, std::string_view fallback_key) {
  if (auto error = reply_text(reply, "error")) return Error(std::move(*error));
  return Error(active_text(fallback_key));
}

// Plain read: the body as JSON whatever the status.
Result<json> plain_read(const AgentClient& client, std::string_view path, Auth auth = Auth::Send) {
  auto response = exchange(client, http::Method::Get, path, nullptr, auth);
  if (!response) return std::unexpected(transport(response.error()));
  return decode(response->body);
}

// Strict read: a status outside 2xx is an error and the body is not decoded.
Result<json> strict_read(const AgentClient& client, std::string_view path) {
  auto response = exchange(client, http::Method::Get, path, nullptr);
  if (!response) return std::unexpected(transport(response.error()));
  if (!response->is_success()) return std::unexpected(status_error(response->status));
  return decode(response->body);
}

enum class NonJsonBody { EmptyObject, Error };

// Save: success only for `ok` true. A transport failure is `wrapped_key` with `error` when given.
Result<void> save(const AgentClient& client, std::string_view path, const json& body, std::string_view wrapped_key,
                  NonJsonBody non_json = NonJsonBody::EmptyObject) {
  auto response = exchange(client, http::Method::Post, path, &body);
  if (!response) {
    if (wrapped_key.empty()) return std::unexpected(transport(response.error()));
    return std::unexpected(Error(active_text(wrapped_key, {{"error", response.error().full_text()}})));
  }
  auto reply = decode(response->body);
  if (!reply) {
    if (non_json == NonJsonBody::Error) return std::unexpected(reply.error());
    reply = json::object();
  }
  if (ok_is_true(*reply)) return {};
  return std::unexpected(agent_error_or(*reply, "zelt-agent-panel-http-save-failed-plain"));
}

// Action with message: `ok` true gives the reply's `message` (or `fallback`); else the agent's
// error or the fallback message.
Result<json> action(const AgentClient& client, std::string_view path, const json& body,
                    std::string_view failure_key) {
  auto response = exchange(client, http::Method::Post, path, &body);
  if (!response) return std::unexpected(transport(response.error()));
  auto reply = decode(response->body);
  if (!reply) return std::unexpected(reply.error());
  if (!ok_is_true(*reply)) return std::unexpected(agent_error_or(*reply, failure_key));
  return *std::move(reply);
}

Result<std::string> action_message(const AgentClient& client, std::string_view path, const json& body,
                                   std::string_view failure_key, std::string fallback) {
  auto reply = action(client, path, body, failure_key);
  if (!reply) return std::unexpected(reply.error());
  return reply_text(*reply, "message").value_or(std::move(fallback));
}

json source_body(std::string_view source, const char* other_key) {
  const bool address = source.starts_with("http://") || source.starts_with("https://");
  return json{{address ? "url" : other_key, std::string(source)}};
}

std::string query(std::string_view path, std::string_view key, std::string_view value) {
  return fmt::format("{}?{}={}", path, key, http::percent_encode_component(value));
}

// True when `text` holds a PEM certificate (`certificate`) or a PEM private key.
bool parses_as_pem(const std::string& text, bool certificate) {
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  if (bio == nullptr) return false;
  bool ok = false;
  if (certificate) {
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    ok = cert != nullptr;
    X509_free(cert);
  } else {
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    ok = key != nullptr;
    EVP_PKEY_free(key);
  }
  BIO_free(bio);
  return ok;
}

std::optional<std::string> read_whole(const fs::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes || !*bytes || (*bytes)->empty()) return std::nullopt;
  return **bytes;
}

// The system roots followed by the key set's own server certificate (and its authority under
// mutual TLS), written beside the other panel files; nothing when the key set has neither, so the
// client keeps the system bundle alone. The agent's certificate is checked either way.
std::optional<fs::path> trust_bundle() {
  const fs::path keys = core::keys_dir();
  std::string extra;
  for (const char* name : {"server.pem", "ca.pem"})
    if (auto pem = read_whole(keys / name)) extra += *pem + "\n";
  if (extra.empty()) return std::nullopt;
  std::string bundle;
  for (const char* system : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}) {
    if (auto roots = read_whole(system)) {
      bundle = *roots + "\n";
      break;
    }
  }
  bundle += extra;
  const fs::path target = base::data_path("panel-trust.pem");
  (void)base::ensure_data_dir();
  if (!base::atomic_write(target, bundle)) return std::nullopt;
  return target;
}

}  // namespace

std::string agent_base_url(std::string_view host, std::uint16_t port, bool tls) {
  std::string_view h = base::trim_unicode_space(host);
  while (h.starts_with('[')) h.remove_prefix(1);
  while (h.ends_with(']')) h.remove_suffix(1);
  const bool ipv6 = h.find(':') != std::string_view::npos;
  return fmt::format("{}://{}{}{}:{}", tls ? "https" : "http", ipv6 ? "[" : "", h, ipv6 ? "]" : "", port);
}

AgentClient agent_client_from_settings(const PanelSettings& settings) {
  AgentClient client;
  client.base = agent_base_url(settings.agent_host, settings.agent_port, settings.agent_use_tls);
  client.token = settings.admin_token;
  http::HttpClientOptions options;
  options.timeout = std::chrono::seconds(kAgentRequestTimeoutSeconds);
  // The agent is on this machine or named by the user: no proxy from the environment in between.
  options.proxy.mode = http::ProxyMode::None;
  if (settings.agent_use_tls) {
    options.tls.ca_file = trust_bundle();
    const std::string cert = base::trimmed_unicode_space(settings.tls_client_cert);
    const std::string key = base::trimmed_unicode_space(settings.tls_client_key);
    if (!cert.empty() && !key.empty()) {
      const auto cert_text = read_whole(cert);
      const auto key_text = read_whole(key);
      if (cert_text && key_text && parses_as_pem(*cert_text, true) && parses_as_pem(*key_text, false)) {
        options.tls.client_certificate = fs::path(cert);
        options.tls.client_key = fs::path(key);
      }
    }
  }
  client.http = std::make_shared<const http::HttpClient>(std::move(options));
  return client;
}

bool agent_health(const AgentClient& client) {
  auto response = exchange(client, http::Method::Get, "/health", nullptr, Auth::Never);
  return response && response->is_success();
}

Result<json> api_get_json(const AgentClient& client, std::string_view path) { return strict_read(client, path); }

namespace {

enum class Refusal { StatusText, AgentText };

// `api_post_json`; with `AgentText` a status outside 200-299 whose body is an object with `ok`
// false and an `error` text gives that text (the agent's reason) instead of the status.
Result<json> post_json(const AgentClient& client, std::string_view path, const json& body, Refusal refusal) {
  auto response = exchange(client, http::Method::Post, path, &body);
  if (!response) return std::unexpected(transport(response.error()));
  if (!response->is_success()) {
    if (refusal == Refusal::AgentText) {
      auto refused = decode(response->body);
      if (refused && refused->is_object() && refused->value("ok", json()) == json(false))
        if (auto error = reply_text(*refused, "error")) return std::unexpected(Error(std::move(*error)));
    }
    return std::unexpected(status_error(response->status));
  }
  auto reply = decode(response->body);
  if (!reply) return std::unexpected(reply.error());
  if (reply->is_object()) {
    const auto ok = reply->find("ok");
    if (ok != reply->end() && ok->is_boolean() && !ok->get<bool>())
      return std::unexpected(agent_error_or(*reply, "zelt-agent-panel-http-op-failed-plain"));
  }
  return reply;
}

}  // namespace

Result<json> api_post_json(const AgentClient& client, std::string_view path, const json& body) {
  return post_json(client, path, body, Refusal::StatusText);
}

Result<json> api_get_full_config(const AgentClient& client) {
  auto response = exchange(client, http::Method::Get, "/api/config/full", nullptr);
  if (!response)
    return std::unexpected(
        Error(active_text("zelt-agent-panel-http-connect-failed", {{"error", response.error().full_text()}})));
  if (!response->is_success()) return std::unexpected(status_error(response->status));
  auto reply = decode(response->body);
  if (!reply)
    return std::unexpected(Error(active_text("zelt-agent-panel-http-parse-failed", {{"error", reply.error().message}})));
  return reply;
}

Result<void> api_save_full_config(const AgentClient& client, const json& document) {
  return save(client, "/api/config/full", document, "zelt-agent-panel-http-save-failed");
}

Result<void> api_save_config(const AgentClient& client, const json& body) {
  return save(client, "/api/config", body, "zelt-agent-panel-http-save-failed");
}

Result<std::string> api_reload(const AgentClient& client, std::string_view kind) {
  const json body{{"kind", std::string(kind)}};
  auto response = exchange(client, http::Method::Post, "/api/reload", &body);
  if (!response) return std::unexpected(transport(response.error()));
  auto reply = decode(response->body);
  if (!reply) return std::unexpected(reply.error());
  return reply_text(*reply, "message").value_or("ok");
}

Result<json> api_get_tools(const AgentClient& client) { return strict_read(client, "/api/tools"); }
Result<json> api_get_skills(const AgentClient& client) { return plain_read(client, "/api/skills"); }
Result<void> api_save_skills(const AgentClient& client, const json& body) {
  return save(client, "/api/skills", body, {});
}
Result<json> api_get_extensions(const AgentClient& client) { return strict_read(client, "/api/extensions"); }

Result<std::string> api_install_plugin(const AgentClient& client, std::string_view source) {
  return action_message(client, "/api/plugins/install", source_body(source, "id"),
                        "zelt-agent-panel-http-install-failed-plain", "ok");
}

Result<std::string> api_install_workflow(const AgentClient& client, std::string_view source) {
  return action_message(client, "/api/workflows/install", source_body(source, "path"),
                        "zelt-agent-panel-http-install-failed-plain", "ok");
}

Result<void> api_save_plugin_settings(const AgentClient& client, bool require_signed, std::string_view market_url) {
  const json body{{"require_signed", require_signed}, {"market_url", std::string(market_url)}};
  return save(client, "/api/plugins/settings", body, {}, NonJsonBody::Error);
}

Result<json> api_generate_keys(const AgentClient& client, const core::KeysGenerateBody& request) {
  const std::string text = record::to_text_compact(request);
  auto response = exchange(client, http::Method::Post, "/api/keys/generate", nullptr, Auth::Send, &text);
  if (!response) return std::unexpected(transport(response.error()));
  auto reply = decode(response->body);
  if (!reply) return std::unexpected(reply.error());
  if (!ok_is_true(*reply)) return std::unexpected(agent_error_or(*reply, "zelt-agent-panel-http-generate-failed-plain"));
  return reply;
}

namespace {

// A reply `api_post_json` let through: `ok` true gives its message, anything else its error.
Result<std::string> reply_message(const json& reply, std::string_view failure_key) {
  if (!ok_is_true(reply)) return std::unexpected(agent_error_or(reply, failure_key));
  return reply_text(reply, "message").value_or("ok");
}

}  // namespace

Result<json> pairing_action(const AgentClient& client, std::string_view action, std::string_view code) {
  std::string_view id;
  if (action == "approve") id = "pairing_approve";
  else if (action == "reject") id = "pairing_reject";
  else if (action == "revoke") id = "pairing_revoke";
  else return std::unexpected(Error(fmt::format("未知配对动作: {}", action)));
  return api_channel_action(client, id, json{{"code", std::string(code)}});
}

Result<std::string> api_sync_workflows(const AgentClient& client) {
  auto reply = api_post_json(client, "/api/workflows/sync", json::object());
  if (!reply) return std::unexpected(reply.error());
  return reply_message(*reply, "zelt-agent-panel-http-workflow-sync-failed");
}

Result<std::string> api_install_mcp_pack(const AgentClient& client, std::string_view source) {
  auto reply = api_post_json(client, "/api/mcp/packs/install", source_body(source, "path"));
  if (!reply) return std::unexpected(reply.error());
  return reply_message(*reply, "zelt-agent-panel-http-mcp-install-failed");
}

Result<json> api_trusted_key_action(const AgentClient& client, std::string_view action, std::string_view key) {
  return api_post_json(client, "/api/plugins/trusted-keys",
                       json{{"action", std::string(action)}, {"key", std::string(key)}});
}

Result<json> api_get_soul_default(const AgentClient& client, std::string_view agent_id) {
  return plain_read(client, query("/api/agents/soul-default", "agent", agent_id));
}

Result<std::string> api_test_connection(const AgentClient& client) {
  return action_message(client, "/api/test", json::object(), "zelt-agent-panel-http-test-failed-plain", "OK");
}

Result<std::string> api_test_email(const AgentClient& client) {
  return action_message(client, "/api/test/email", json::object(), "zelt-agent-panel-http-test-failed-plain",
                        active_text("zelt-agent-panel-http-test-ok-plain"));
}

Result<std::vector<json>> api_list_agents(const AgentClient& client) {
  auto reply = plain_read(client, "/api/agents");
  if (!reply) return std::unexpected(reply.error());
  return reply_array(*reply, "agents");
}

Result<json> api_get_chat_meta(const AgentClient& client) { return plain_read(client, "/api/chat/meta"); }

Result<ChatStart> api_start_chat(const AgentClient& client, std::string_view message, std::string_view agent,
                                 std::string_view conversation_id, bool plan_first, std::string_view api_id) {
  json body{{"message", std::string(message)},
            {"agent", std::string(agent)},
            {"conversation_id", std::string(conversation_id)},
            {"plan_first", plan_first}};
  if (!api_id.empty()) body["api_id"] = std::string(api_id);
  auto response = exchange(client, http::Method::Post, "/api/chat/web", &body);
  if (!response) return std::unexpected(transport(response.error()));
  auto reply = decode(response->body);
  if (!reply) return std::unexpected(reply.error());
  auto job = reply_text(*reply, "job_id");
  if (!job) return std::unexpected(agent_error_or(*reply, "zelt-agent-panel-http-no-job-id"));
  return ChatStart{*std::move(job), reply_text(*reply, "conversation_id").value_or(std::string(conversation_id))};
}

Result<json> api_poll_chat_job(const AgentClient& client, std::string_view job_id) {
  return plain_read(client, query("/api/chat/job", "id", job_id));
}

Result<json> api_channel_action(const AgentClient& client, std::string_view id, const json& params) {
  // A refused action (a code that is not pending, say) answers 400 with the agent's reason, which is
  // what the user needs to see.
  auto reply = post_json(client, "/api/channels/action", json{{"id", std::string(id)}, {"params", params}},
                         Refusal::AgentText);
  if (!reply) return reply;
  if (reply->is_object()) {
    const auto it = reply->find("result");
    if (it != reply->end()) return json(*it);
  }
  return reply;
}

Result<json> api_add_knowledge(const AgentClient& client, std::string_view summary, std::string_view detail) {
  return api_post_json(client, "/api/memory/knowledge",
                       json{{"summary", std::string(summary)},
                            {"detail", std::string(detail)},
                            {"source_agent", "panel"},
                            {"importance", 0.65}});
}

Result<json> api_update_knowledge(const AgentClient& client, std::int64_t id, std::string_view summary,
                                  std::string_view detail, std::optional<double> importance) {
  return api_post_json(client, "/api/memory/knowledge/update",
                       json{{"id", id},
                            {"summary", std::string(summary)},
                            {"detail", std::string(detail)},
                            {"importance", importance ? json(*importance) : json(nullptr)}});
}

Result<json> api_list_files(const AgentClient& client, std::string_view path) {
  return plain_read(client, query("/api/files", "path", path));
}

Result<std::string> api_read_file(const AgentClient& client, std::string_view path) {
  auto reply = plain_read(client, query("/api/file", "path", path));
  if (!reply) return std::unexpected(reply.error());
  if (auto error = reply_text(*reply, "error")) return std::unexpected(Error(std::move(*error)));
  return reply_text(*reply, "content").value_or("");
}

Result<void> api_write_file(const AgentClient& client, std::string_view path, std::string_view content) {
  return save(client, query("/api/file", "path", path), json{{"content", std::string(content)}}, {});
}

Result<json> api_task_action(const AgentClient& client, std::string_view action_name, std::string_view id) {
  return api_post_json(client, "/api/tasks", json{{"action", std::string(action_name)}, {"id", std::string(id)}});
}

Result<json> api_delete_knowledge(const AgentClient& client, std::int64_t id) {
  return api_post_json(client, "/api/memory/knowledge/delete", json{{"id", id}});
}

Result<std::vector<std::pair<std::string, std::string>>> load_conversation_messages(const AgentClient& client,
                                                                                    std::string_view id) {
  std::vector<std::pair<std::string, std::string>> lines;
  if (id.empty()) return lines;
  auto reply = plain_read(client, query("/api/conversation", "id", id));
  if (!reply) return std::unexpected(reply.error());
  for (const json& m : reply_array(*reply, "messages"))
    lines.emplace_back(reply_text(m, "role").value_or("ai"), reply_text(m, "content").value_or(""));
  return lines;
}

Result<std::vector<json>> list_agent_conversations(const AgentClient& client, std::string_view agent_id) {
  auto reply = plain_read(client, query("/api/conversations", "agent", agent_id));
  if (!reply) return std::unexpected(reply.error());
  return reply_array(*reply, "conversations");
}

Result<json> api_new_conversation(const AgentClient& client, std::string_view agent_id,
                                  std::optional<std::string_view> title) {
  json body{{"agent", std::string(agent_id)}};
  if (title) body["title"] = std::string(*title);
  auto response = exchange(client, http::Method::Post, "/api/conversation/new", &body);
  if (!response) return std::unexpected(transport(response.error()));
  return decode(response->body);
}

Result<void> api_chat_abort(const AgentClient& client, std::string_view job_id) {
  auto reply = action(client, "/api/chat/abort", json{{"job_id", std::string(job_id)}},
                      "zelt-agent-panel-http-abort-failed-plain");
  if (!reply) return std::unexpected(reply.error());
  return {};
}

Result<void> api_chat_confirm(const AgentClient& client, std::string_view job_id, std::string_view command) {
  auto reply = action(client, "/api/chat/confirm", json{{"job_id", std::string(job_id)}, {"command", std::string(command)}},
                      "zelt-agent-panel-http-confirm-failed-plain");
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace zelt::panel
