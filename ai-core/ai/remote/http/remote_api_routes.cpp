#include "ai/remote/http/remote_api_routes.hpp"

#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "ai/remote/callback_checks.hpp"
#include "ai/remote/web_chat_message.hpp"
#include "base/unsigned_decimal.hpp"
#include "base/utf8.hpp"

namespace zelt::remote_http {

namespace {

using nlohmann::json;
using Ops = RemoteApiOperations;

constexpr std::string_view kOk = "HTTP/1.1 200 OK";
constexpr std::string_view kTriggerPrefix = "/api/tasks/triggers/";
// Fixed texts of the listener, the same in every language.
constexpr std::string_view kEmptyMessage = "消息为空";
constexpr std::string_view kMissingJobId = "缺少 job_id";
constexpr std::string_view kJobNotFound = R"({"error":"job 不存在或已过期","status":"error"})";

std::mutex& operations_mutex() {
  static std::mutex mu;
  return mu;
}
Ops& installed_operations() {
  static Ops ops;
  return ops;
}

enum class Body { None, Text, Json };

// A row's work: the answer's JSON text, or nothing when its operation is not in this build.
using Handler = std::function<std::optional<std::string>(const Ops& ops, const RemoteRequest& request,
                                                         std::string_view body)>;

// The slot's answer, or nothing when the slot is empty.
template <class Slot, class... Args>
std::optional<std::string> call(const Slot& slot, Args&&... args) {
  if (!slot) return std::nullopt;
  return std::optional<std::string>(slot(std::forward<Args>(args)...));
}

RemoteRoute api_row(std::string method, std::string literal, RemoteMatch match, Body body, Handler handler,
                    std::size_t cap = kRemoteBodyReadCap) {
  RemoteRoute row;
  row.method = std::move(method);
  row.literal = std::move(literal);
  row.match = match;
  // A route that reads no body takes the request whatever its body; the others get the frame's
  // refusal of a body above their cap or shorter than announced.
  if (body == Body::None) row.checks_body_itself = true;
  else row.body_cap = cap;
  row.answer = [body, cap, handler = std::move(handler)](const RemoteRequest& request, RemoteStream& stream) {
    const std::string text = body == Body::None ? std::string() : base::decode_utf8_lossy(remote_request_body(request, cap));
    const std::optional<std::string> answer = handler(remote_api_operations(), request, text);
    stream.write_all(answer ? json_reply(kOk, *answer) : bare_reply("HTTP/1.1 404 Not Found"));
  };
  return row;
}

RemoteRoute get_row(std::string literal, RemoteMatch match, Handler handler) {
  return api_row("GET", std::move(literal), match, Body::None, std::move(handler));
}
RemoteRoute post_row(std::string literal, RemoteMatch match, Body body, Handler handler,
                     std::size_t cap = kRemoteBodyReadCap) {
  return api_row("POST", std::move(literal), match, body, std::move(handler), cap);
}

// A row that hands nothing of the request to its operation.
RemoteRoute get_plain(std::string literal, Ops::Plain Ops::*slot) {
  return get_row(std::move(literal), RemoteMatch::Exact,
                 [slot](const Ops& ops, const RemoteRequest&, std::string_view) { return call(ops.*slot); });
}
RemoteRoute post_plain(std::string literal, Ops::Plain Ops::*slot) {
  return post_row(std::move(literal), RemoteMatch::Exact, Body::None,
                  [slot](const Ops& ops, const RemoteRequest&, std::string_view) { return call(ops.*slot); });
}
// A row that hands its text body to its operation.
RemoteRoute post_text(std::string literal, Ops::Text Ops::*slot, std::size_t cap = kRemoteBodyReadCap) {
  return post_row(
      std::move(literal), RemoteMatch::Exact, Body::Text,
      [slot](const Ops& ops, const RemoteRequest&, std::string_view body) { return call(ops.*slot, body); }, cap);
}

// A JSON body; null when it does not parse.
json json_body(std::string_view text) { return json::parse(text, nullptr, false); }

// The query value `key` of the target; `absent` when the key is not there.
std::string query_text(const RemoteRequest& request, std::string_view key, std::string_view absent = "") {
  return remote::query_param(request.target, key).value_or(std::string(absent));
}
// The query value `key` as an unsigned decimal number; `absent` for a missing, empty or bad one.
std::uint64_t query_number(const RemoteRequest& request, std::string_view key, std::uint64_t absent) {
  const std::optional<std::string> text = remote::query_param(request.target, key);
  return text ? base::parse_unsigned_decimal(*text).value_or(absent) : absent;
}
std::optional<std::string_view> as_view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    default: return "OK";
  }
}

// The webhook task trigger: no session, the trigger's own secret instead.
RemoteRoute trigger_row() {
  RemoteRoute row;
  row.method = "POST";
  row.literal = std::string(kTriggerPrefix);
  row.match = RemoteMatch::Prefix;
  row.body_cap = kRemoteBodyReadCap;
  row.answer = [](const RemoteRequest& request, RemoteStream& stream) {
    const Ops ops = remote_api_operations();
    if (!ops.fire_webhook_trigger || !ops.parse_trigger_payload) {
      stream.write_all(bare_reply("HTTP/1.1 404 Not Found"));
      return;
    }
    const std::string body = base::decode_utf8_lossy(remote_request_body(request));
    std::optional<std::string> secret = remote::find_header(request.header_block, "x-webhook-secret");
    secret = trigger_secret_from_body(trigger_secret_from_query(std::move(secret), request.target), body);
    const RemoteTriggerReply reply = ops.fire_webhook_trigger(trigger_id_from_target(request.target), secret.value_or(""),
                                                              ops.parse_trigger_payload(body));
    stream.write_all(json_reply("HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reason_phrase(reply.status)),
                                reply.body));
  };
  return row;
}

}  // namespace

void update_remote_api_operations(const std::function<void(RemoteApiOperations&)>& change) {
  const std::lock_guard lock(operations_mutex());
  change(installed_operations());
}

RemoteApiOperations remote_api_operations() {
  const std::lock_guard lock(operations_mutex());
  return installed_operations();
}

std::string trigger_id_from_target(std::string_view target) {
  std::string_view id = target.substr(0, target.find('?'));
  while (id.starts_with(kTriggerPrefix)) id.remove_prefix(kTriggerPrefix.size());
  while (id.starts_with('/')) id.remove_prefix(1);
  while (id.ends_with('/')) id.remove_suffix(1);
  return std::string(id);
}

std::optional<std::string> trigger_secret_from_query(std::optional<std::string> secret, std::string_view target) {
  if (secret) return secret;
  return remote::query_param(target, "secret");
}

std::optional<std::string> trigger_secret_from_body(std::optional<std::string> secret, std::string_view body) {
  if (secret) return secret;
  return remote::json_string_member(json_body(body), "secret");
}

std::vector<RemoteRoute> remote_api_get_routes() {
  using M = RemoteMatch;
  const auto text_query = [](Ops::Text Ops::*slot, std::string key, std::string absent) {
    return [slot, key = std::move(key), absent = std::move(absent)](const Ops& ops, const RemoteRequest& request,
                                                                    std::string_view) {
      return call(ops.*slot, query_text(request, key, absent));
    };
  };
  const auto tail_query = [](std::function<std::string(std::uint64_t)> Ops::*slot) {
    return [slot](const Ops& ops, const RemoteRequest& request, std::string_view) {
      return call(ops.*slot, query_number(request, "tail", 200));
    };
  };
  std::vector<RemoteRoute> rows;
  rows.push_back(get_plain("/api/tools", &Ops::tools_list_json));
  rows.push_back(get_plain("/api/agents", &Ops::list_agents_json));
  rows.push_back(get_plain("/api/skills", &Ops::skills_catalog_json));
  rows.push_back(get_plain("/api/config", &Ops::config_json_redacted));
  rows.push_back(get_plain("/api/pairing", &Ops::pairing_json));
  rows.push_back(get_plain("/api/workflows", &Ops::list_workflows_json));
  rows.push_back(get_plain("/api/mcp/packs", &Ops::mcp_packs_json));
  rows.push_back(get_plain("/api/task-board", &Ops::task_board_json));
  rows.push_back(get_plain("/api/extensions", &Ops::extensions_overview_json));
  rows.push_back(get_plain("/api/workspaces", &Ops::workspaces_json));
  rows.push_back(get_plain("/api/config/full", &Ops::config_full_json));
  rows.push_back(get_row("/api/config/schema", M::Prefix, [](const Ops& ops, const RemoteRequest& request, std::string_view) {
    return call(ops.config_schema_json, as_view(remote::query_param(request.target, "lang")));
  }));
  rows.push_back(get_plain("/api/slash-commands", &Ops::slash_commands_json));
  rows.push_back(get_plain("/api/plugins/market", &Ops::installed_plugins_json));
  rows.push_back(get_plain("/api/plugins/settings", &Ops::plugin_settings_json));
  rows.push_back(get_plain("/api/plugins/trusted-keys", &Ops::trusted_keys_json));
  rows.push_back(get_row("/api/workspaces/browse", M::Prefix, [](const Ops& ops, const RemoteRequest& request, std::string_view) {
    return call(ops.browse_workspace_dirs, query_text(request, "path"), query_text(request, "mode", "pick"));
  }));
  rows.push_back(get_row("/api/files", M::Prefix, text_query(&Ops::list_files_json, "path", "")));
  rows.push_back(get_row("/api/file", M::Prefix, text_query(&Ops::read_file_json, "path", "")));
  rows.push_back(get_row("/api/chat/job", M::Prefix, [](const Ops& ops, const RemoteRequest& request, std::string_view) {
    if (!ops.web_chat_job_json) return std::optional<std::string>();
    return std::optional<std::string>(ops.web_chat_job_json(query_text(request, "id")).value_or(std::string(kJobNotFound)));
  }));
  rows.push_back(get_row("/api/chat/status", M::Prefix, [](const Ops& ops, const RemoteRequest& request, std::string_view) {
    return call(ops.chat_status_json, as_view(remote::query_param(request.target, "api_id")));
  }));
  rows.push_back(get_row("/api/conversations", M::Prefix, text_query(&Ops::list_conversations_json, "agent", "assistant")));
  rows.push_back(get_row("/api/conversation", M::Prefix, text_query(&Ops::conversation_messages_json, "id", "")));
  rows.push_back(get_plain("/api/chat/meta", &Ops::chat_meta_json));
  rows.push_back(
      get_row("/api/agents/soul-default", M::Prefix, text_query(&Ops::default_agent_soul_json, "agent", "assistant")));
  rows.push_back(get_plain("/api/tasks", &Ops::tasks_overview_json));
  rows.push_back(get_row("/api/logs/app", M::Prefix, tail_query(&Ops::app_log_tail_json)));
  rows.push_back(get_row("/api/logs/chat", M::Prefix, tail_query(&Ops::chat_log_tail_json)));
  rows.push_back(get_row("/api/memory/knowledge", M::Prefix, [](const Ops& ops, const RemoteRequest& request, std::string_view) {
    return call(ops.list_memory_knowledge_json, query_text(request, "query"), query_number(request, "limit", 200),
                query_number(request, "offset", 0), query_text(request, "order"));
  }));
  return rows;
}

std::vector<RemoteRoute> remote_api_post_routes() {
  using M = RemoteMatch;
  std::vector<RemoteRoute> rows;
  // "/chat", "/wechat" and the platform callbacks among these are rows of their own owners
  // (remote_chat_route.hpp, platform_callbacks.hpp); their exact literals share no target with
  // the rows here, so the order of matching is the same.
  rows.push_back(post_row("/api/auth", M::Exact, Body::Text, [](const Ops& ops, const RemoteRequest& request, std::string_view body) {
    return call(ops.web_login, body, std::string_view(request.peer_address));
  }));
  rows.push_back(post_row("/api/tools", M::Exact, Body::None, [](const Ops& ops, const RemoteRequest&, std::string_view) {
    return call(ops.reload_runtime_catalogs, std::string_view("tools"));
  }));
  rows.push_back(post_row("/api/reload", M::Exact, Body::Json, [](const Ops& ops, const RemoteRequest&, std::string_view body) {
    return call(ops.reload_runtime_catalogs, remote::json_string_member(json_body(body), "kind").value_or("all"));
  }));
  rows.push_back(post_text("/api/config", &Ops::save_config_json));
  rows.push_back(post_text("/api/pairing", &Ops::update_pairing_json));
  rows.push_back(post_text("/api/config/full", &Ops::save_config_full_json));
  rows.push_back(post_plain("/api/workflows/sync", &Ops::sync_workflows_json));
  rows.push_back(post_plain("/api/channels/reload", &Ops::reload_channels_json));
  rows.push_back(post_text("/api/channels/action", &Ops::channel_action_json, kChannelActionBodyCap));
  rows.push_back(post_text("/api/plugins/install", &Ops::install_plugin_json));
  rows.push_back(post_text("/api/plugins/settings", &Ops::save_plugin_settings_json));
  rows.push_back(post_text("/api/workflows/install", &Ops::install_workflow_pack_json));
  rows.push_back(post_text("/api/mcp/packs/install", &Ops::install_mcp_pack_json));
  rows.push_back(post_text("/api/workspaces/revoke", &Ops::revoke_workspace));
  rows.push_back(post_text("/api/plugins/trusted-keys", &Ops::update_trusted_keys));
  rows.push_back(post_text("/api/workspaces/authorize", &Ops::authorize_workspace));
  rows.push_back(post_row("/api/file", M::Prefix, Body::Text, [](const Ops& ops, const RemoteRequest& request, std::string_view body) {
    return call(ops.write_file_json, query_text(request, "path"), body);
  }));
  // The web chat's own operations are below this library: always in the build.
  rows.push_back(post_row("/api/chat/web", M::Exact, Body::Json, [](const Ops&, const RemoteRequest&, std::string_view body) {
    return std::optional<std::string>(remote::web_chat_message_json(json_body(body), kEmptyMessage).dump());
  }));
  rows.push_back(post_row("/api/chat/test", M::Exact, Body::Json, [](const Ops& ops, const RemoteRequest&, std::string_view body) {
    return call(ops.test_api_profile_json, as_view(remote::json_string_member(json_body(body), "api_id")));
  }));
  rows.push_back(post_row("/api/chat/confirm", M::Exact, Body::Json, [](const Ops&, const RemoteRequest&, std::string_view body) {
    return std::optional<std::string>(remote::confirm_web_chat_json(json_body(body), kMissingJobId).dump());
  }));
  rows.push_back(post_row("/api/conversation/delete", M::Exact, Body::Json,
                          [](const Ops& ops, const RemoteRequest&, std::string_view body) {
                            const std::string id = remote::json_string_member(json_body(body), "id").value_or("");
                            return call(ops.delete_conversation_json, base::trim_unicode_space(id));
                          }));
  rows.push_back(trigger_row());
  rows.push_back(post_plain("/api/test", &Ops::test_api_json));
  rows.push_back(post_text("/api/tasks", &Ops::task_action_json));
  rows.push_back(post_text("/api/skills", &Ops::skills_action));
  rows.push_back(post_plain("/api/test/email", &Ops::test_email_json));
  rows.push_back(post_row("/api/chat/abort", M::Exact, Body::Text, [](const Ops&, const RemoteRequest&, std::string_view body) {
    return std::optional<std::string>(remote::abort_web_chat_job_json(json_body(body), kMissingJobId).dump());
  }));
  rows.push_back(post_text("/api/skills/toggle", &Ops::skills_action));
  rows.push_back(post_row("/api/conversation/new", M::Exact, Body::Json,
                          [](const Ops& ops, const RemoteRequest&, std::string_view body) {
                            const json value = json_body(body);
                            const std::optional<std::string> title = remote::json_string_member(value, "title");
                            return call(ops.new_conversation_json,
                                        remote::json_string_member(value, "agent").value_or("assistant"), as_view(title));
                          }));
  rows.push_back(post_text("/api/memory/knowledge", &Ops::add_memory_knowledge_json));
  rows.push_back(post_text("/api/memory/knowledge/update", &Ops::update_memory_knowledge_json));
  rows.push_back(post_text("/api/memory/knowledge/delete", &Ops::delete_memory_knowledge_json));
  return rows;
}

}  // namespace zelt::remote_http
