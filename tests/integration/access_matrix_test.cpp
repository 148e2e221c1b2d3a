// The access matrix through the real `zelt-agent serve`: every route of the server's router and of
// the remote listener's table has a row here with the access level it needs, and is asked with no
// credential, a wrong one, the chat (API) token, the admin token, the hook and secondmate tokens
// and a console session, from a loopback peer and from a peer on another address (the server run
// in a network namespace of its own, where the test adds that address). The answer must be a
// refusal exactly when the credential is below the route's level. The tables come from the
// program's own wiring (zelt_route_tables), so a route added without a row here fails, and so
// does a row whose route is gone.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

// What a route needs. Open: nothing; Chat: the web chat check (admin token, API token or a
// console session); Admin: the admin token or a console session; AdminToken: the admin token
// alone; ApiToken: the API token (the gateway, the IDE channel, the listener's direct chat);
// Hook: the hook token as bearer, the admin token or a console session; Secondmate: the
// secondmate token; Secret: a secret of its own (a webhook trigger's), which none of the
// credentials here is; Login: the remote listener's console session; Signed: a chat platform's
// signature, which none of them is either. A token that is not configured leaves its level to the
// loopback peers (`passes`).
enum class Level { Open, Chat, Admin, AdminToken, ApiToken, Hook, Secondmate, Secret, Login, Signed };

enum class Credential { None, Wrong, Chat, Admin, Hook, Secondmate, Session };

const char* credential_name(Credential c) {
  constexpr const char* kNames[] = {"none", "wrong", "chat token", "admin token", "hook token", "secondmate token",
                                    "console session"};
  return kNames[static_cast<int>(c)];
}

// One route: the table it is in ("serve" or "remote"), its method and path (the remote table's
// literal, with "*" after a prefix row), its level; the target asked (default: the path with each
// ":name" segment as "nosuch", a prefix row's literal) and the body of a request that reads, so
// that the access check is reached (default "{}" for a request with a body).
struct Row {
  const char* table;
  const char* method;
  const char* path;
  Level level;
  const char* target = nullptr;
  const char* body = nullptr;
  // Header lines the request adds, each ending in CRLF.
  const char* headers = "";
};

constexpr Row kRows[] = {
    {"serve", "GET", "/", Level::Open},
    {"serve", "GET", "/health", Level::Open},
    {"serve", "GET", "/v1/ide/connect", Level::ApiToken, nullptr, nullptr,
     "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"},
    {"serve", "GET", "/admin", Level::Open},
    {"serve", "GET", "/billing", Level::Open},
    {"serve", "POST", "/api/auth", Level::Open},
    {"serve", "GET", "/wechat", Level::Open},
    {"serve", "POST", "/wechat", Level::Open},
    {"serve", "POST", "/api/org/intake", Level::Admin},
    {"serve", "GET", "/api/vault", Level::Admin},
    {"serve", "GET", "/api/vault/value", Level::Admin},
    {"serve", "POST", "/api/vault/note", Level::Admin},
    {"serve", "POST", "/api/vault/username", Level::Admin},
    {"serve", "POST", "/api/vault/category", Level::Admin},
    {"serve", "POST", "/api/vault/ai_usable", Level::Admin},
    {"serve", "POST", "/api/vault/add", Level::Admin},
    {"serve", "POST", "/api/vault/generate", Level::Admin},
    {"serve", "POST", "/api/vault/delete", Level::Admin},
    {"serve", "POST", "/api/vault/delete_batch", Level::Admin},
    {"serve", "POST", "/api/vault/backup", Level::Admin},
    {"serve", "POST", "/api/vault/restore", Level::Admin},
    {"serve", "POST", "/api/vault/export_password", Level::Admin},
    {"serve", "POST", "/api/vault/import_password", Level::Admin},
    {"serve", "GET", "/api/files", Level::Admin},
    {"serve", "GET", "/api/file", Level::Admin},
    {"serve", "POST", "/api/file", Level::Admin},
    {"serve", "GET", "/api/workspaces", Level::Chat},
    {"serve", "GET", "/api/workspaces/browse", Level::Chat},
    {"serve", "POST", "/api/workspaces/authorize", Level::Admin},
    {"serve", "POST", "/api/workspaces/revoke", Level::Chat},
    {"serve", "GET", "/api/config", Level::Admin},
    {"serve", "POST", "/api/config", Level::Admin},
    {"serve", "GET", "/api/config/schema", Level::Open},
    {"serve", "POST", "/api/reload", Level::Admin},
    {"serve", "GET", "/api/managed/models", Level::Admin},
    {"serve", "POST", "/api/managed/model", Level::Admin},
    {"serve", "POST", "/api/keys/generate", Level::Admin},
    {"serve", "GET", "/api/account", Level::Admin},
    {"serve", "POST", "/api/rewards/daily", Level::Admin},
    {"serve", "GET", "/api/preferences", Level::Admin},
    {"serve", "POST", "/api/preferences", Level::Admin},
    {"serve", "POST", "/api/chat/web", Level::Chat},
    {"serve", "GET", "/api/chat/job", Level::Chat},
    {"serve", "POST", "/api/chat/abort", Level::Chat},
    {"serve", "POST", "/api/chat/confirm", Level::Chat},
    {"serve", "GET", "/api/chat/status", Level::Chat},
    {"serve", "GET", "/api/chat/meta", Level::Open},
    {"serve", "GET", "/api/agents", Level::Chat},
    {"serve", "GET", "/api/agents/soul-default", Level::Open},
    {"serve", "POST", "/api/chat/test", Level::Chat},
    {"serve", "GET", "/api/conversations", Level::Chat},
    {"serve", "GET", "/api/conversation", Level::Chat},
    {"serve", "POST", "/api/conversation/new", Level::Chat},
    {"serve", "POST", "/api/conversation/delete", Level::Chat},
    {"serve", "GET", "/api/logs/app", Level::Admin},
    {"serve", "GET", "/api/logs/chat", Level::Admin},
    {"serve", "GET", "/api/skills", Level::Admin},
    {"serve", "POST", "/api/skills", Level::Admin},
    {"serve", "POST", "/api/skills/toggle", Level::Admin},
    {"serve", "GET", "/api/tools", Level::Admin},
    {"serve", "POST", "/api/tools", Level::Admin},
    {"serve", "GET", "/api/usage", Level::Admin},
    {"serve", "GET", "/api/slash-commands", Level::Admin},
    {"serve", "GET", "/api/task-board", Level::Admin},
    {"serve", "GET", "/api/update/versions", Level::Admin},
    {"serve", "GET", "/api/extensions", Level::Admin},
    {"serve", "GET", "/api/plugins/market", Level::Admin},
    {"serve", "GET", "/api/plugins/settings", Level::Admin},
    {"serve", "POST", "/api/plugins/settings", Level::Admin},
    {"serve", "POST", "/api/plugins/install", Level::Admin},
    {"serve", "GET", "/api/plugins/trusted-keys", Level::Admin},
    {"serve", "POST", "/api/plugins/trusted-keys", Level::Admin},
    {"serve", "GET", "/api/mcp/packs", Level::Admin},
    {"serve", "POST", "/api/mcp/packs/install", Level::Admin},
    {"serve", "GET", "/api/workflows", Level::Admin},
    {"serve", "POST", "/api/workflows/install", Level::Admin},
    {"serve", "POST", "/api/workflows/sync", Level::Admin},
    {"serve", "GET", "/api/pairing", Level::Admin},
    {"serve", "POST", "/api/pairing", Level::Admin},
    {"serve", "GET", "/api/self_evolution", Level::Admin},
    {"serve", "POST", "/api/self_evolution", Level::Admin},
    {"serve", "GET", "/api/config/full", Level::Admin},
    {"serve", "POST", "/api/config/full", Level::Admin},
    {"serve", "POST", "/api/channels/reload", Level::Admin},
    {"serve", "POST", "/api/channels/action", Level::Admin, nullptr,
     R"({"id":"x"})"},
    {"serve", "GET", "/api/relay/status", Level::Admin},
    {"serve", "POST", "/api/test", Level::Admin},
    {"serve", "POST", "/api/test/email", Level::Admin},
    {"serve", "GET", "/api/info", Level::AdminToken},
    {"serve", "GET", "/v1/models", Level::ApiToken},
    {"serve", "POST", "/v1/chat/completions", Level::ApiToken, nullptr,
     R"({"model":"x","messages":[]})"},
    {"serve", "GET", "/api/memory/status", Level::Admin},
    {"serve", "POST", "/api/memory/clear-project", Level::Admin, nullptr,
     R"({"project_id":"x"})"},
    {"serve", "POST", "/api/memory/upsert-chunk", Level::Admin, nullptr,
     R"({"project_id":"x","path":"x","line_start":1,"line_end":1,"content":"x","mtime":1,"content_hash":"x"})"},
    {"serve", "POST", "/api/memory/upsert-chunks-batch", Level::Admin, nullptr,
     R"({"chunks":[]})"},
    {"serve", "POST", "/api/memory/search", Level::Admin, nullptr,
     R"({"query":"x","top_k":1})"},
    {"serve", "POST", "/api/memory/spill-with-file", Level::Admin, nullptr,
     R"({"agent_id":"x","tool_name":"x","summary":"x","content":"x"})"},
    {"serve", "POST", "/api/memory/find-file-spill", Level::Admin, nullptr,
     R"({"file_path":"x"})"},
    {"serve", "POST", "/api/memory/invalidate-file-spills", Level::Admin, nullptr,
     R"({"file_path":"x"})"},
    {"serve", "POST", "/api/memory/recent-spilled-files", Level::Admin, nullptr,
     R"({"agent_id":"x","limit":1})"},
    {"serve", "POST", "/api/memory/fetch-spill", Level::Admin, nullptr,
     R"({"id":1})"},
    {"serve", "POST", "/api/memory/fetch-spill-by-hash", Level::Admin, nullptr,
     R"({"hash":"x"})"},
    {"serve", "POST", "/api/memory/meta", Level::Admin, nullptr,
     R"({"key":"x","value":"x"})"},
    {"serve", "POST", "/api/memory/worklog", Level::Admin, nullptr,
     R"({"agent_id":"x","project_id":"x","turn_start":1,"turn_end":1,"summary":"x"})"},
    {"serve", "POST", "/api/memory/worklog/recent", Level::Admin, nullptr,
     R"({"agent_id":"x","project_id":"x","limit":1})"},
    {"serve", "POST", "/api/memory/notes", Level::Admin, nullptr,
     R"({"note_type":"x","summary":"x","detail":"x","agent_id":"x"})"},
    {"serve", "POST", "/api/memory/notes/supersede", Level::Admin, nullptr,
     R"({"old_id":1,"new_id":1})"},
    {"serve", "POST", "/api/memory/notes/search", Level::Admin, nullptr,
     R"({"query":"x","agent_id":"x","top_k":1})"},
    {"serve", "POST", "/api/memory/notes/by-type", Level::Admin, nullptr,
     R"({"note_type":"x","agent_id":"x","top_k":1})"},
    {"serve", "POST", "/api/memory/notes/clear", Level::Admin, nullptr,
     R"({"agent_id":"x"})"},
    {"serve", "POST", "/api/memory/auto-cleanup", Level::Admin, nullptr,
     R"({"agent_id":"x"})"},
    {"serve", "GET", "/api/memory/knowledge", Level::Admin},
    {"serve", "POST", "/api/memory/knowledge", Level::Admin, nullptr,
     R"({"summary":"x"})"},
    {"serve", "POST", "/api/memory/knowledge/update", Level::Admin, nullptr,
     R"({"id":1,"summary":"x"})"},
    {"serve", "POST", "/api/memory/knowledge/delete", Level::Admin, nullptr,
     R"({"id":1})"},
    {"serve", "POST", "/api/memory/knowledge/delete-batch", Level::Admin, nullptr,
     R"({"ids":[]})"},
    {"serve", "POST", "/api/memory/recall", Level::Admin, nullptr,
     R"({"key_text":"x","source_type":"x"})"},
    {"serve", "POST", "/api/memory/recall/count", Level::Admin, nullptr,
     R"({"key_text":"x"})"},
    {"serve", "POST", "/api/memory/meta/get", Level::Admin, nullptr,
     R"({"key":"x"})"},
    {"serve", "POST", "/api/memory/notes/recent-filtered", Level::Admin, nullptr,
     R"({"agent_id":"x","since_ts":1,"max_importance":1,"limit":1})"},
    {"serve", "POST", "/api/memory/dreaming/staging", Level::Admin, nullptr,
     R"({"agent_id":"x","summary":"x","detail":"x","score":1})"},
    {"serve", "POST", "/api/memory/dreaming/staging/pending", Level::Admin, nullptr,
     R"({"limit":1})"},
    {"serve", "POST", "/api/memory/dreaming/staging/mark", Level::Admin, nullptr,
     R"({"id":1,"status":"x"})"},
    {"serve", "POST", "/api/memory/dreaming/promotions", Level::Admin, nullptr,
     R"({"agent_id":"x","summary":"x","detail":"x","target_type":"x","score":1,"phase":"x"})"},
    {"serve", "POST", "/api/memory/dreaming/promotions/list", Level::Admin, nullptr,
     R"({"limit":1})"},
    {"serve", "POST", "/api/memory/dreaming/sweep", Level::Admin},
    {"serve", "GET", "/api/memory/dreaming/status", Level::Admin},
    {"serve", "GET", "/api/hook/meta", Level::Hook},
    {"serve", "POST", "/api/hook/run", Level::Hook},
    {"serve", "GET", "/api/hook/job", Level::Hook},
    {"serve", "POST", "/api/hook/abort", Level::Hook},
    {"serve", "GET", "/api/tasks", Level::Admin},
    {"serve", "POST", "/api/tasks", Level::Admin, nullptr,
     R"({"action":"x"})"},
    {"serve", "POST", "/api/tasks/triggers/:id", Level::Secret},
    {"serve", "GET", "/api/org/secondmate/health", Level::Secondmate},
    {"serve", "POST", "/api/org/secondmate/jobs", Level::Secondmate, nullptr,
     R"({"schema":1,"job_id":"x","org_id":"x","work_item_id":"x","secondmate_id":"x","mode":"x","role":"x","agent":"x","title":"x","goal":"x"})"},
    {"serve", "GET", "/api/org/secondmate/jobs/:job_id", Level::Secondmate},
    {"serve", "POST", "/api/org/secondmate/jobs/:job_id/cancel", Level::Secondmate},
    {"serve", "GET", "/api/org/teams", Level::Admin},
    {"serve", "POST", "/api/org/teams", Level::Admin},
    {"serve", "GET", "/api/org/teams/:id", Level::Admin},
    {"serve", "PATCH", "/api/org/teams/:id", Level::Admin},
    {"serve", "DELETE", "/api/org/teams/:id", Level::Admin},
    {"serve", "GET", "/api/org/teams/:id/progress", Level::Admin},
    {"serve", "GET", "/api/org/tickets", Level::Admin},
    {"serve", "GET", "/api/org/tickets/:org/:id", Level::Admin},
    {"serve", "POST", "/api/org/tickets/:org/:id/approve", Level::Admin},
    {"serve", "POST", "/api/org/tickets/:org/:id/reject", Level::Admin},
    {"remote", "POST", "/chat", Level::ApiToken, nullptr, R"({"message":"hi","source":"$TOKEN"})"},
    {"remote", "GET", "/wechat*", Level::Signed},
    // WeCom's messages: every answer is "success", as its platform expects; the signature is
    // checked before a message is taken, which the answer cannot show.
    {"remote", "POST", "/wechat", Level::Open},
    {"remote", "GET", "/webhook/whatsapp*", Level::Signed},
    {"remote", "POST", "/webhook/whatsapp", Level::Signed},
    {"remote", "POST", "/webhook/lark", Level::Signed},
    {"remote", "POST", "/webhook/slack", Level::Signed},
    {"remote", "POST", "/webhook/dingtalk", Level::Signed},
    {"remote", "POST", "/webhook/discord", Level::Signed},
    {"remote", "GET", "/api/tools", Level::Login},
    {"remote", "GET", "/api/agents", Level::Login},
    {"remote", "GET", "/api/skills", Level::Login},
    {"remote", "GET", "/api/config", Level::Login},
    {"remote", "GET", "/api/pairing", Level::Login},
    {"remote", "GET", "/api/workflows", Level::Login},
    {"remote", "GET", "/api/mcp/packs", Level::Login},
    {"remote", "GET", "/api/task-board", Level::Login},
    {"remote", "GET", "/api/extensions", Level::Login},
    {"remote", "GET", "/api/workspaces", Level::Login},
    {"remote", "GET", "/api/config/full", Level::Login},
    {"remote", "GET", "/api/config/schema*", Level::Login},
    {"remote", "GET", "/api/slash-commands", Level::Open},
    {"remote", "GET", "/api/plugins/market", Level::Login},
    {"remote", "GET", "/api/plugins/settings", Level::Login},
    {"remote", "GET", "/api/plugins/trusted-keys", Level::Login},
    {"remote", "GET", "/api/workspaces/browse*", Level::Login},
    {"remote", "GET", "/api/files*", Level::Login},
    {"remote", "GET", "/api/file*", Level::Login},
    {"remote", "GET", "/api/chat/job*", Level::Login},
    {"remote", "GET", "/api/chat/status*", Level::Login},
    {"remote", "GET", "/api/conversations*", Level::Login},
    {"remote", "GET", "/api/conversation*", Level::Login},
    {"remote", "GET", "/api/chat/meta", Level::Login},
    {"remote", "GET", "/api/agents/soul-default*", Level::Open},
    {"remote", "GET", "/api/tasks", Level::Login},
    {"remote", "GET", "/api/logs/app*", Level::Login},
    {"remote", "GET", "/api/logs/chat*", Level::Login},
    {"remote", "GET", "/api/memory/knowledge*", Level::Login},
    {"remote", "POST", "/api/auth", Level::Open},
    {"remote", "POST", "/api/tools", Level::Login},
    {"remote", "POST", "/api/reload", Level::Login},
    {"remote", "POST", "/api/config", Level::Login},
    {"remote", "POST", "/api/pairing", Level::Login},
    {"remote", "POST", "/api/config/full", Level::Login},
    {"remote", "POST", "/api/workflows/sync", Level::Login},
    {"remote", "POST", "/api/channels/reload", Level::Login},
    {"remote", "POST", "/api/channels/action", Level::Login},
    {"remote", "POST", "/api/plugins/install", Level::Login},
    {"remote", "POST", "/api/plugins/settings", Level::Login},
    {"remote", "POST", "/api/workflows/install", Level::Login},
    {"remote", "POST", "/api/mcp/packs/install", Level::Login},
    {"remote", "POST", "/api/workspaces/revoke", Level::Login},
    {"remote", "POST", "/api/plugins/trusted-keys", Level::Login},
    {"remote", "POST", "/api/workspaces/authorize", Level::Login},
    {"remote", "POST", "/api/file*", Level::Login},
    {"remote", "POST", "/api/chat/web", Level::Login},
    {"remote", "POST", "/api/chat/test", Level::Login},
    {"remote", "POST", "/api/chat/confirm", Level::Login},
    {"remote", "POST", "/api/conversation/delete", Level::Login},
    {"remote", "POST", "/api/tasks/triggers/*", Level::Secret},
    {"remote", "POST", "/api/test", Level::Login},
    {"remote", "POST", "/api/tasks", Level::Login},
    {"remote", "POST", "/api/skills", Level::Login},
    {"remote", "POST", "/api/test/email", Level::Login},
    {"remote", "POST", "/api/chat/abort", Level::Login},
    {"remote", "POST", "/api/skills/toggle", Level::Login},
    {"remote", "POST", "/api/conversation/new", Level::Login},
    {"remote", "POST", "/api/memory/knowledge", Level::Login},
    {"remote", "POST", "/api/memory/knowledge/update", Level::Login},
    {"remote", "POST", "/api/memory/knowledge/delete", Level::Login},
    {"remote", "GET", "/", Level::Open},
    {"remote", "GET", "/ping", Level::Open},
    {"remote", "GET", "/admin", Level::Open},
};

constexpr const char* kApiToken = "matrix-api-token";
constexpr const char* kAdminToken = "matrix-admin-token";
constexpr const char* kHookToken = "matrix-hook-token";
constexpr const char* kSecondmateToken = "matrix-secondmate-token";
constexpr const char* kPassword = "matrix-console-pw";
// The peer address that is not loopback, on the loopback interface of the server's namespace.
constexpr const char* kOutsideAddress = "10.250.0.1";

// Which tokens a server has and where the request comes from.
struct Setting {
  bool api = false, admin = false, hook = false, secondmate = false, password = false;
  bool loopback = true;
};

bool passes(Level level, Credential c, const Setting& s) {
  // A live console session counts as the admin token on the server, as it does on the listener.
  const bool session = c == Credential::Session && s.password;
  switch (level) {
    case Level::Open:
      return true;
    case Level::Chat:
      return (c == Credential::Admin && s.admin) || (c == Credential::Chat && s.api) || session ||
             (s.loopback && !(s.admin && s.api));
    case Level::Admin:
      return (c == Credential::Admin && s.admin) || session || (!s.admin && s.loopback);
    case Level::AdminToken:
      return (c == Credential::Admin && s.admin) || (!s.admin && s.loopback);
    case Level::ApiToken:
      return (c == Credential::Chat && s.api) || (!s.api && s.loopback);
    case Level::Hook:
      return (c == Credential::Hook && s.hook) || (c == Credential::Admin && s.admin) || session ||
             (!s.hook && !s.admin && !s.api && s.loopback);
    case Level::Secondmate:
      return (c == Credential::Secondmate && s.secondmate) || (!s.secondmate && s.loopback);
    case Level::Secret:
    case Level::Signed:
      return false;  // a secret or a signature of its own, which no credential here is
    case Level::Login:
      return session || (!s.password && s.loopback);
  }
  return false;
}

using Answer = RawHttpAnswer;

// Whether `answer` refuses the request for want of a credential: 401 or 403, or an "unauthorized"
// error in a JSON body (the hook API's metadata answers 200 so), or for a signed callback any
// answer that is not a success.
bool refused(const Answer& answer, Level level) {
  if (answer.status == 401 || answer.status == 403) return true;
  if (level == Level::Secret || level == Level::Signed) return answer.status < 200 || answer.status >= 300;
  const json body = json::parse(answer.body, nullptr, false);
  if (!body.is_object()) return false;
  const auto error = body.find("error");
  if (error == body.end() || !error->is_string()) return false;
  const std::string text = error->get<std::string>();
  return text.find("unauthorized") != std::string::npos || text.find("未授权") != std::string::npos;
}

std::string credential_token(Credential c, const std::string& session) {
  switch (c) {
    case Credential::None:
      return "";
    case Credential::Wrong:
      return "wrong-token";
    case Credential::Chat:
      return kApiToken;
    case Credential::Admin:
      return kAdminToken;
    case Credential::Hook:
      return kHookToken;
    case Credential::Secondmate:
      return kSecondmateToken;
    case Credential::Session:
      return session;
  }
  return "";
}

// The admin token and a console session go as `x-auth`, the other tokens as the bearer; a wrong
// one as both.
std::vector<std::string> credential_headers(Credential c, const std::string& session) {
  const std::string token = credential_token(c, session);
  switch (c) {
    case Credential::None:
      return {};
    case Credential::Wrong:
      return {"Authorization: Bearer " + token, "x-auth: " + token};
    case Credential::Admin:
    case Credential::Session:
      return {"x-auth: " + token};
    default:
      return {"Authorization: Bearer " + token};
  }
}

std::string target_of(const Row& row) {
  if (row.target != nullptr) return row.target;
  std::string path = row.path;
  if (path.ends_with('*')) return path.substr(0, path.size() - 1);
  std::string target;
  std::istringstream segments(path);
  for (std::string segment; std::getline(segments, segment, '/');) {
    if (segment.empty()) continue;
    target += "/" + (segment.starts_with(':') ? std::string("nosuch") : segment);
  }
  return target.empty() ? "/" : target;
}

// The routes of the two tables as zelt_route_tables prints them: "serve GET /path" and
// "remote POST /literal" ("remote GET /prefix*" for a prefix row).
std::multiset<std::string> served_routes(const std::map<std::string, std::string>& env) {
  const RunResult r = run_program(ZELT_ROUTE_TABLES_BINARY, {}, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::multiset<std::string> routes;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string table, method, match, path;
    words >> table >> method;
    if (table == "remote") words >> match;
    words >> path;
    routes.insert(table + " " + method + " " + path + (match == "prefix" ? "*" : ""));
  }
  return routes;
}

class AccessMatrix : public Serve {
 protected:
  void SetUp() override {
    // No request of this test leaves the machine: every outside service is a closed loopback port.
    for (const char* name : {"ZELT_MARKET_URL", "ZELT_MANAGED_AI_URL", "ZELT_PLUGIN_MARKET_URL",
                             "PELORA_UPDATE_MANIFEST_URL", "ZELT_AGENT_BILLING_PORTAL_URL"})
      extra_env_[name] = "http://127.0.0.1:1";
    for (const auto& [name, value] : loopback_model_environment(data_dir())) extra_env_[name] = value;
  }

  // The configuration every server here starts with: the AI switch on with a model on a closed
  // loopback port, the hook API on, and the remote listener on `remote_port`.
  void configure(std::uint16_t remote_port, const std::string& listen, bool password, bool hook_token) {
    const json profiles = json::array({{{"id", "up"}, {"name", "Up"}, {"base_url", "http://127.0.0.1:1/v1"},
                                        {"api_key", "sk-matrix"}, {"model", "m-1"}, {"enabled", true},
                                        {"priority", 0}}});
    std::vector<std::pair<std::string, std::string>> settings = {
        {"enabled", "true"}, {"api_profiles", profiles.dump()}, {"active_api_id", "up"},
        {"task.intent_classifier.mode", "off"}, {"remote_enabled", "true"}, {"http_enabled", "true"},
        {"remote_port", std::to_string(remote_port)}, {"listen_network", listen},
        {"automation_hook.enabled", "true"}};
    if (password) settings.emplace_back("admin_password", kPassword);
    if (hook_token) settings.emplace_back("automation_hook.token", kHookToken);
    // The listener's direct chat takes the API token from the configuration.
    if (extra_env_.contains("ZELT_AGENT_TOKEN")) settings.emplace_back("api_token", kApiToken);
    for (const auto& [key, value] : settings) {
      const RunResult set = run({"config", "set", key, value});
      ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
    }
  }

  // Every row asked with each of `credentials` from `source` to the server at `address`, the
  // main server on `port` and the remote listener on `remote_port`; checked against `setting`.
  void walk(const Setting& setting, const std::vector<Credential>& credentials, const char* source,
            const char* address, std::uint16_t port, std::uint16_t remote_port) {
    std::string session;
    if (setting.password) {
      const std::string login = std::string(R"({"password":")") + kPassword + "\"}";
      const Answer answer = raw_http_request(source, address, remote_port, "POST", "/api/auth", {}, &login);
      const json body = json::parse(answer.body, nullptr, false);
      ASSERT_TRUE(body.is_object() && body.value("ok", false)) << answer.status << " " << answer.body;
      session = body.at("token").get<std::string>();
    }
    std::string wrong;
    for (const Row& row : kRows) {
      const bool serve = std::string_view(row.table) == "serve";
      const std::string target = target_of(row);
      const std::string method = row.method;
      const bool with_body = method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
      const std::string body = row.body != nullptr ? row.body : "{}";
      for (const Credential c : credentials) {
        if (c == Credential::Session && !setting.password) continue;
        // A body that carries the credential itself (the direct chat's "source").
        std::string sent = body;
        if (const auto at = sent.find("$TOKEN"); at != std::string::npos) sent.replace(at, 6, credential_token(c, session));
        const Answer answer = raw_http_request(source, address, serve ? port : remote_port, method, target,
                                  credential_headers(c, session), with_body ? &sent : nullptr, row.headers);
        const bool expected = passes(row.level, c, setting);
        if (answer.status != 0 && !refused(answer, row.level) == expected) continue;
        wrong += std::string(row.table) + " " + method + " " + target + " with " + credential_name(c) + ": " +
                 (answer.status == 0 ? "no answer"
                  : expected         ? "refused at its level"
                                     : "answered below its level") +
                 " (" + std::to_string(answer.status) + " " + answer.body.substr(0, 160) + ")\n";
      }
    }
    EXPECT_EQ(wrong, "") << "from " << source;
  }
};

// The rows and the program's tables name the same routes.
TEST_F(AccessMatrix, EveryRouteHasARowAndEveryRowARoute) {
  std::multiset<std::string> rows;
  for (const Row& row : kRows) rows.insert(std::string(row.table) + " " + row.method + " " + row.path);
  const std::multiset<std::string> routes = served_routes(extra_env_);
  ASSERT_FALSE(routes.empty());
  for (const std::string& route : routes) EXPECT_TRUE(rows.contains(route)) << "a route without a row: " << route;
  for (const std::string& row : rows) EXPECT_TRUE(routes.contains(row)) << "a row without a route: " << row;
}

// Every token configured, asked from the loopback: the tokens alone decide.
TEST_F(AccessMatrix, WithEveryTokenEachCredentialOpensItsLevelOnly) {
  extra_env_["ZELT_AGENT_TOKEN"] = kApiToken;
  extra_env_["ZELT_AGENT_ADMIN_TOKEN"] = kAdminToken;
  extra_env_["ZELT_AGENT_SECONDMATE_TOKEN"] = kSecondmateToken;
  const std::uint16_t port = free_loopback_port();
  const std::uint16_t remote_port = free_loopback_port();
  ASSERT_NO_FATAL_FAILURE(configure(remote_port, "127.0.0.1", /*password=*/true, /*hook_token=*/true));
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  ASSERT_NO_FATAL_FAILURE(start({"--bind", base.substr(7)}, base));
  ASSERT_TRUE(eventually([&] { return raw_http_request("127.0.0.1", "127.0.0.1", remote_port, "GET", "/ping", {}, nullptr).status != 0; }))
      << "the remote listener never answered";
  walk(Setting{.api = true, .admin = true, .hook = true, .secondmate = true, .password = true, .loopback = true},
       {Credential::None, Credential::Wrong, Credential::Chat, Credential::Admin, Credential::Hook,
        Credential::Secondmate, Credential::Session},
       "127.0.0.1", "127.0.0.1", port, remote_port);
  interrupt();
}

// No token and no console password: a loopback peer passes every checked level but a secret's.
TEST_F(AccessMatrix, WithoutTokensTheLoopbackPassesEveryLevel) {
  const std::uint16_t port = free_loopback_port();
  const std::uint16_t remote_port = free_loopback_port();
  ASSERT_NO_FATAL_FAILURE(configure(remote_port, "127.0.0.1", /*password=*/false, /*hook_token=*/false));
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  ASSERT_NO_FATAL_FAILURE(start({"--bind", base.substr(7)}, base));
  ASSERT_TRUE(eventually([&] { return raw_http_request("127.0.0.1", "127.0.0.1", remote_port, "GET", "/ping", {}, nullptr).status != 0; }))
      << "the remote listener never answered";
  walk(Setting{.loopback = true}, {Credential::None, Credential::Wrong}, "127.0.0.2", "127.0.0.1", port, remote_port);
  interrupt();
}

// The server in a network namespace of its own, bound to every address with the API and admin
// tokens, asked from an address that is not loopback: what the loopback would pass for want of a
// token (the secondmate routes, the hook API without its token) is refused there.
TEST_F(AccessMatrix, APeerOffTheLoopbackNeedsTheTokens) {
  extra_env_["ZELT_AGENT_TOKEN"] = kApiToken;
  extra_env_["ZELT_AGENT_ADMIN_TOKEN"] = kAdminToken;
  const std::uint16_t port = free_loopback_port();
  const std::uint16_t remote_port = free_loopback_port();
  ASSERT_NO_FATAL_FAILURE(configure(remote_port, "0.0.0.0", /*password=*/true, /*hook_token=*/false));
  output_ = data_dir().parent_path() / (data_dir().filename().string() + ".serve.out");
  const std::string setup = std::string("ip link set lo up && ip addr add ") + kOutsideAddress +
                            "/32 dev lo && exec \"$@\"";
  auto child = launch_serve({"--bind", "0.0.0.0:" + std::to_string(port)}, output_,
                            {"/usr/bin/unshare", "--net", "/bin/sh", "-c", setup, "sh"});
  ASSERT_TRUE(child);
  server_.emplace(std::move(*child));
  struct stat own {};
  ASSERT_EQ(::stat("/proc/self/ns/net", &own), 0);
  const std::string theirs = "/proc/" + std::to_string(server_->pid()) + "/ns/net";
  ASSERT_TRUE(eventually([&] {
    struct stat other {};
    return ::stat(theirs.c_str(), &other) == 0 && other.st_ino != own.st_ino;
  })) << "the server never entered a namespace of its own";
  // Sockets are made in the namespace of the thread that makes them: the requests run on a
  // thread that joins the server's.
  std::thread asker([&] {
    const int ns = ::open(theirs.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(ns, 0);
    ASSERT_EQ(::setns(ns, CLONE_NEWNET), 0) << std::strerror(errno);
    ::close(ns);
    ASSERT_TRUE(eventually([&] {
      return raw_http_request(kOutsideAddress, kOutsideAddress, port, "GET", "/health", {}, nullptr).status == 200 &&
             raw_http_request(kOutsideAddress, kOutsideAddress, remote_port, "GET", "/ping", {}, nullptr).status != 0;
    })) << "serve did not answer in its namespace: " << read_all(output_);
    walk(Setting{.api = true, .admin = true, .password = true, .loopback = false},
         {Credential::None, Credential::Wrong, Credential::Chat, Credential::Admin, Credential::Session},
         kOutsideAddress, kOutsideAddress, port, remote_port);
  });
  asker.join();
  interrupt();
}

}  // namespace
}  // namespace zelt::testing
