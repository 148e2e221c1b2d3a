#include "agent/panel/api/agent_client.hpp"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/api/connection_check.hpp"
#include "agent/panel/app/panel_settings.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "base/http/testing/closed_port.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/http/http_client.hpp"
#include "base/http/url_text.hpp"

namespace zelt::panel {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

// The success of `result` through `show` (a texts-only table of outcomes).
template <class T, class Show>
Result<std::string> shown(const Result<T>& result, Show show) {
  if (!result) return std::unexpected(result.error());
  if constexpr (std::is_void_v<T>) return show();
  else return show(*result);
}

AgentClient client_for(const ScriptedHttpServer& server, std::string token = "admin-secret") {
  PanelSettings settings;
  settings.agent_port = server.port();
  settings.admin_token = std::move(token);
  return agent_client_from_settings(settings);
}

TEST(AgentBaseUrl, FormsSchemeHostAndPort) {
  const struct {
    const char* host;
    std::uint16_t port;
    bool tls;
    const char* base;
  } cases[] = {
      {" 127.0.0.1 ", 9876, false, "http://127.0.0.1:9876"},
      {"\tlocalhost\n", 443, true, "https://localhost:443"},
      // An IPv6 literal keeps (or gets) its brackets, so the address parses.
      {"[::1]", 9876, false, "http://[::1]:9876"},
      {" ::1 ", 8080, true, "https://[::1]:8080"},
      {"agent.example", 0, false, "http://agent.example:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(agent_base_url(c.host, c.port, c.tls), c.base);
  }
}

TEST(AgentBaseUrl, PercentEncodesQueryValuesByte_by_byte) {
  const struct {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"a b/ü", "a%20b%2F%C3%BC"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"", ""},
      {"中", "%E4%B8%AD"},
      {"x+y&z=1", "x%2By%26z%3D1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(http::percent_encode_component(c.text), c.encoded);
  }
}

TEST(AgentClient, BaseWithTrailingSlashesGivesOneSlashAndQueryIsEncoded) {
  ScriptedHttpServer server;
  server.push(ScriptedResponse::json(200, R"({"content":"hi"})"));
  AgentClient client = client_for(server);
  client.base += "///";
  ASSERT_EQ(api_read_file(client, "a b/ü").value(), "hi");
  EXPECT_EQ(server.requests().at(0).target, "/api/file?path=a%20b%2F%C3%BC");
}

// X-Auth goes with every request but the health check, the chat routes included, and never as
// an empty header.
TEST(AgentClient, SendsTheAdminTokenEverywhereButHealth) {
  ScriptedHttpServer server;
  server.answer_target("/", ScriptedResponse::json(200, R"({"ok":true,"job_id":"j1","agents":[]})"));
  const AgentClient client = client_for(server, "admin-secret");
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"/api/agents", [&] { (void)api_list_agents(client); }},
      {"/api/chat/meta", [&] { (void)api_get_chat_meta(client); }},
      {"/api/chat/web", [&] { (void)api_start_chat(client, "hi", "assistant", "", false, ""); }},
      {"/api/chat/job?id=j%201", [&] { (void)api_poll_chat_job(client, "j 1"); }},
      {"/api/config/full", [&] { (void)api_get_full_config(client); }},
  };
  for (const auto& [target, call] : calls) call();
  EXPECT_TRUE(agent_health(client));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), calls.size() + 1);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].first);
    EXPECT_EQ(requests[i].target, calls[i].first);
    EXPECT_EQ(requests[i].header("X-Auth").value_or("<none>"), "admin-secret");
  }
  EXPECT_EQ(requests.back().target, "/health");
  EXPECT_FALSE(requests.back().header("X-Auth").has_value());

  ScriptedHttpServer tokenless;
  tokenless.push(ScriptedResponse::json(200, "{}"));
  ASSERT_TRUE(api_get_json(client_for(tokenless, ""), "/api/x"));
  EXPECT_FALSE(tokenless.requests().at(0).header("X-Auth").has_value());
}

TEST(AgentClient, HealthIsFalseForAnErrorStatusOrNoServer) {
  ScriptedHttpServer server;
  server.push(ScriptedResponse::json(503, "{}"));
  EXPECT_FALSE(agent_health(client_for(server)));
  PanelSettings nothing;
  nothing.agent_port = http::testing::free_loopback_port();
  EXPECT_FALSE(agent_health(agent_client_from_settings(nothing)));
}

// Replies no real server gives: each family reads them by its own rule.
TEST(AgentClient, ReplyFamiliesTable) {
  const std::string save_plain = active_text("zelt-agent-panel-http-save-failed-plain");
  const std::string op_plain = active_text("zelt-agent-panel-http-op-failed-plain");
  const std::string not_found = active_text("zelt-agent-panel-http-status", {{"status", "404 Not Found"}});
  const struct {
    const char* name;
    int status;
    const char* body;
    std::function<Result<std::string>(const AgentClient&)> call;
    std::string expected;  // "ok:" + success text, or "err:" + error text
  } cases[] = {
      {"save: a 200 that is not JSON", 200, "<html>", [](auto& c) { return shown(api_save_full_config(c, json::object()), [] { return std::string(); }); },
       "err:" + save_plain},
      {"save: ok as the string \"true\"", 200, R"({"ok":"true"})", [](auto& c) { return shown(api_save_full_config(c, json::object()), [] { return std::string(); }); },
       "err:" + save_plain},
      {"save: a 400 with the agent's error", 400, R"({"ok":false,"error":"bad skill"})",
       [](auto& c) { return shown(api_save_skills(c, json::object()), [] { return std::string(); }); }, "err:bad skill"},
      {"save: ok true", 200, R"({"ok":true})", [](auto& c) { return shown(api_save_config(c, json::object()), [] { return std::string(); }); }, "ok:"},
      {"post: ok false without error", 200, R"({"ok":false})", [](auto& c) { return shown(api_post_json(c, "/api/x", json::object()), [](const json& j) { return j.dump(); }); },
       "err:" + op_plain},
      {"post: ok false with error", 200, R"({"ok":false,"error":"nope"})", [](auto& c) { return shown(api_post_json(c, "/api/x", json::object()), [](const json& j) { return j.dump(); }); },
       "err:nope"},
      {"post: no ok is the whole reply", 200, R"({"a":1})", [](auto& c) { return shown(api_post_json(c, "/api/x", json::object()), [](const json& j) { return j.dump(); }); },
       R"(ok:{"a":1})"},
      {"get: a 404 is the status message", 404, R"({"error":"x"})", [](auto& c) { return shown(api_get_json(c, "/api/x"), [](const json& j) { return j.dump(); }); },
       "err:" + not_found},
      {"test: ok without message", 200, R"({"ok":true})", [](auto& c) { return api_test_connection(c); }, "ok:OK"},
      {"mail test: ok without message", 200, R"({"ok":true})", [](auto& c) { return api_test_email(c); },
       "ok:" + active_text("zelt-agent-panel-http-test-ok-plain")},
      {"test: neither ok nor error", 200, R"({"message":"m"})", [](auto& c) { return api_test_connection(c); },
       "err:" + active_text("zelt-agent-panel-http-test-failed-plain")},
      {"install: ok with an empty message", 200, R"({"ok":true,"message":""})", [](auto& c) { return api_install_plugin(c, "x"); }, "ok:"},
      {"reload: message or ok", 200, R"({"ok":false})", [](auto& c) { return api_reload(c, "all"); }, "ok:ok"},
      {"agents: an object is an empty list", 200, R"({"agents":{}})", [](auto& c) { return shown(api_list_agents(c), [](const auto& v) { return std::to_string(v.size()); }); }, "ok:0"},
      {"read file: an empty error text", 200, R"({"error":""})", [](auto& c) { return api_read_file(c, "f"); }, "err:"},
      {"read file: neither error nor content", 200, R"({})", [](auto& c) { return api_read_file(c, "f"); }, "ok:"},
      {"chat: no job id and no error", 200, R"({})", [](auto& c) { return shown(api_start_chat(c, "m", "a", "c", false, ""), [](const ChatStart& s) { return s.job_id; }); },
       "err:" + active_text("zelt-agent-panel-http-no-job-id")},
      {"chat: job without conversation keeps the one sent", 200, R"({"job_id":"j"})", [](auto& c) { return shown(api_start_chat(c, "m", "a", "conv-1", false, ""), [](const ChatStart& s) { return s.job_id + "/" + s.conversation_id; }); },
       "ok:j/conv-1"},
      {"abort: ok true", 200, R"({"ok":true,"status":"aborting"})", [](auto& c) { return shown(api_chat_abort(c, "j"), [] { return std::string(); }); }, "ok:"},
      {"abort: a 404 with the agent's error", 404, R"({"ok":false,"error":"The task has already finished"})",
       [](auto& c) { return shown(api_chat_abort(c, "j"), [] { return std::string(); }); }, "err:The task has already finished"},
      {"abort: neither ok nor error", 200, R"({"status":"x"})", [](auto& c) { return shown(api_chat_abort(c, "j"), [] { return std::string(); }); },
       "err:" + active_text("zelt-agent-panel-http-abort-failed-plain")},
      {"confirm: an error that is not text", 400, R"({"ok":false,"error":7})", [](auto& c) { return shown(api_chat_confirm(c, "j", "1"), [] { return std::string(); }); },
       "err:" + active_text("zelt-agent-panel-http-confirm-failed-plain")},
      {"new topic: the reply whatever the status", 500, R"({"error":"full"})", [](auto& c) { return shown(api_new_conversation(c, "a", std::nullopt), [](const json& j) { return j.dump(); }); },
       R"(ok:{"error":"full"})"},
      {"topics: read whatever the status", 401, R"({"conversations":[{"id":"c"}]})", [](auto& c) { return shown(list_agent_conversations(c, "a"), [](const auto& v) { return std::to_string(v.size()); }); },
       "ok:1"},
      {"messages: a role that is not text is the reply's", 404, R"({"messages":[{"content":"hi"},{"role":"user","content":3}]})",
       [](auto& c) { return shown(load_conversation_messages(c, "c"), [](const auto& v) {
          std::string all;
          for (const auto& [role, content] : v) all += role + "=" + content + ";";
          return all;
        }); },
       "ok:ai=hi;user=;"},
      {"channel action: the result member", 200, R"({"ok":true,"result":[1]})", [](auto& c) { return shown(api_channel_action(c, "x", json::object()), [](const json& j) { return j.dump(); }); },
       "ok:[1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server;
    server.push(ScriptedResponse::json(c.status, c.body));
    const auto result = c.call(client_for(server));
    EXPECT_EQ(result ? "ok:" + *result : "err:" + result.error().message, c.expected);
  }
}

TEST(AgentClient, FullConfigReadWrapsTransportAndDecoderFailures) {
  PanelSettings nothing;
  nothing.agent_port = http::testing::free_loopback_port();
  const auto refused = api_get_full_config(agent_client_from_settings(nothing));
  ASSERT_FALSE(refused);
  const std::string prefix = active_text("zelt-agent-panel-http-connect-failed", {{"error", ""}});
  EXPECT_TRUE(refused.error().message.starts_with(prefix)) << refused.error().message;
  EXPECT_GT(refused.error().message.size(), prefix.size());

  ScriptedHttpServer server;
  server.push(ScriptedResponse::text(200, "not json"));
  const auto garbled = api_get_full_config(client_for(server));
  ASSERT_FALSE(garbled);
  EXPECT_TRUE(garbled.error().message.starts_with(active_text("zelt-agent-panel-http-parse-failed", {{"error", ""}})))
      << garbled.error().message;
}

// What goes on the wire: bodies, the source rule of the installs, and the key request's order.
TEST(AgentClient, RequestBodies) {
  ScriptedHttpServer server;
  server.answer_target("/", ScriptedResponse::json(200, R"({"ok":true,"job_id":"j"})"));
  const AgentClient client = client_for(server);
  (void)api_install_plugin(client, "HTTP://x");
  (void)api_install_workflow(client, "https://w");
  (void)api_install_workflow(client, "./local");
  (void)api_start_chat(client, "m", "a", "", true, "");
  (void)api_start_chat(client, "m", "a", "", false, "api_2");
  (void)api_generate_keys(client, core::KeysGenerateBody{false, true, false, false, true, {"127.0.0.1", "localhost"}, {}});
  (void)api_add_knowledge(client, "s", "d");
  (void)api_chat_abort(client, "job 1");
  (void)api_chat_confirm(client, "job 1", "trust all");
  (void)api_new_conversation(client, "coder", std::nullopt);
  (void)api_new_conversation(client, "coder", "Plans");
  (void)list_agent_conversations(client, "a b&c");
  (void)load_conversation_messages(client, "话题 1");
  // An empty topic id asks nothing.
  EXPECT_TRUE(load_conversation_messages(client, "")->empty());
  const auto r = server.requests();
  ASSERT_EQ(r.size(), 13u);
  EXPECT_EQ(r[7].target, "/api/chat/abort");
  EXPECT_EQ(json::parse(r[7].body), json({{"job_id", "job 1"}}));
  EXPECT_EQ(r[8].target, "/api/chat/confirm");
  EXPECT_EQ(json::parse(r[8].body), json({{"job_id", "job 1"}, {"command", "trust all"}}));
  EXPECT_EQ(r[9].target, "/api/conversation/new");
  EXPECT_EQ(json::parse(r[9].body), json({{"agent", "coder"}}));
  EXPECT_EQ(json::parse(r[10].body), json({{"agent", "coder"}, {"title", "Plans"}}));
  EXPECT_EQ(r[11].target, "/api/conversations?agent=a%20b%26c");
  EXPECT_EQ(r[12].target, "/api/conversation?id=" + http::percent_encode_component("话题 1"));
  for (std::size_t i = 7; i < r.size(); ++i) EXPECT_EQ(r[i].header("X-Auth"), "admin-secret") << r[i].target;
  EXPECT_EQ(json::parse(r[0].body), json({{"id", "HTTP://x"}}));
  EXPECT_EQ(json::parse(r[1].body), json({{"url", "https://w"}}));
  EXPECT_EQ(json::parse(r[2].body), json({{"path", "./local"}}));
  EXPECT_FALSE(json::parse(r[3].body).contains("api_id"));
  EXPECT_EQ(json::parse(r[4].body).at("api_id"), "api_2");
  EXPECT_EQ(r[5].body,
            R"({"api_token_only":false,"tokens_only":true,"tls_only":false,"mtls":false,"force":true,"hosts":["127.0.0.1","localhost"]})");
  EXPECT_EQ(json::parse(r[6].body),
            json({{"summary", "s"}, {"detail", "d"}, {"source_agent", "panel"}, {"importance", 0.65}}));
  for (const auto& request : r)
    if (request.method == "POST") {
      EXPECT_EQ(request.header("Content-Type").value_or(""), "application/json");
    }
}

// A client identity only when TLS is on and both files read and parse as PEM; never a failure.
TEST(AgentClient, ClientIdentityNeedsTlsAndBothReadableFiles) {
  PanelSettings settings;
  settings.tls_client_cert = "/nonexistent/cert.pem";
  settings.tls_client_key = "  ";
  settings.agent_use_tls = true;
  const AgentClient tls = agent_client_from_settings(settings);
  EXPECT_EQ(tls.base, "https://127.0.0.1:9876");
  EXPECT_FALSE(tls.http->options().tls.client_certificate.has_value());
  settings.agent_use_tls = false;
  const AgentClient plain = agent_client_from_settings(settings);
  EXPECT_EQ(plain.base, "http://127.0.0.1:9876");
  EXPECT_FALSE(plain.http->options().tls.client_certificate.has_value());
  EXPECT_EQ(plain.http->options().timeout, std::chrono::seconds(120));
}

TEST(ConfigurationCalls, WorkflowSyncReplies) {
  struct Case {
    const char* reply;
    Result<std::string> outcome;
  };
  const std::string fallback = active_text("zelt-agent-panel-http-workflow-sync-failed");
  for (const Case& c : {Case{R"({"ok":true})", "ok"}, Case{R"({"ok":true,"message":""})", ""},
                        Case{R"({"ok":true,"message":"synced 3"})", "synced 3"},
                        Case{R"({"message":"x"})", std::unexpected(Error(fallback))},
                        Case{R"({"error":"no repo"})", std::unexpected(Error("no repo"))},
                        Case{R"({"ok":false,"error":"bad"})", std::unexpected(Error("bad"))},
                        Case{R"({"ok":false})", std::unexpected(Error(active_text("zelt-agent-panel-http-op-failed-plain")))}}) {
    SCOPED_TRACE(c.reply);
    ScriptedHttpServer server;
    server.push(ScriptedResponse::json(200, c.reply));
    const auto got = api_sync_workflows(client_for(server));
    ASSERT_EQ(got.has_value(), c.outcome.has_value()) << (got ? *got : got.error().message);
    if (got) EXPECT_EQ(*got, *c.outcome);
    else EXPECT_EQ(got.error().message, c.outcome.error().message);
    const auto sent = server.requests().at(0);
    EXPECT_EQ(sent.target, "/api/workflows/sync");
    EXPECT_EQ(json::parse(sent.body), json::object());
  }
}

TEST(ConfigurationCalls, BodiesAndRefusals) {
  ScriptedHttpServer server;
  server.answer_target("/", ScriptedResponse::json(200, R"({"ok":true,"message":"done"})"));
  const AgentClient client = client_for(server);

  for (const auto& [source, key] : {std::pair{"https://x.example/p.zip", "url"}, std::pair{"http://x/p", "url"},
                                    std::pair{"HTTPS://X/P", "path"}, std::pair{"/tmp/pack", "path"}}) {
    ASSERT_EQ(api_install_mcp_pack(client, source).value_or("?"), "done");
    EXPECT_EQ(server.requests().back().target, "/api/mcp/packs/install");
    EXPECT_EQ(json::parse(server.requests().back().body), json({{key, source}})) << source;
  }

  const std::size_t before = server.requests().size();
  const auto refused = pairing_action(client, "Approve", "1234");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "未知配对动作: Approve");
  EXPECT_EQ(server.requests().size(), before);
  ASSERT_TRUE(pairing_action(client, "revoke", "77"));
  const json action = json::parse(server.requests().back().body);
  EXPECT_EQ(action["id"], "pairing_revoke");
  EXPECT_EQ(action["params"], json({{"code", "77"}}));
  // A refused action shows the agent's reason; a failure without one, the status.
  server.push_for_target("/api/channels/action", ScriptedResponse::json(400, R"({"ok":false,"error":"没有待批准的 77"})"));
  const auto not_pending = pairing_action(client, "approve", "77");
  ASSERT_FALSE(not_pending);
  EXPECT_EQ(not_pending.error().message, "没有待批准的 77");
  server.push_for_target("/api/channels/action", ScriptedResponse::json(500, R"({"ok":true})"));
  const auto failed = api_channel_action(client, "pairing_pending", json::object());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, active_text("zelt-agent-panel-http-status", {{"status", "500 Internal Server Error"}}));

  ASSERT_TRUE(api_trusted_key_action(client, "add", "ed25519:abc"));
  EXPECT_EQ(server.requests().back().target, "/api/plugins/trusted-keys");
  EXPECT_EQ(server.requests().back().body, R"({"action":"add","key":"ed25519:abc"})");

  // The soul is read whatever the status, with the token, the id encoded as a query value.
  server.push_for_target("soul-default", ScriptedResponse::json(404, R"({"error":"unknown agent"})"));
  const auto soul = api_get_soul_default(client, "a b/ü");
  ASSERT_TRUE(soul) << soul.error().message;
  EXPECT_EQ((*soul)["error"], "unknown agent");
  EXPECT_EQ(server.requests().back().target, "/api/agents/soul-default?agent=a%20b%2F%C3%BC");
  EXPECT_EQ(server.requests().back().header("X-Auth").value_or(""), "admin-secret");
}

TEST(ConfigurationCalls, TheConnectionTestNamesTheBaseWithoutItsSlash) {
  ScriptedHttpServer server;
  server.answer_target("/health", ScriptedResponse::json(200, "{}"));
  server.answer_target("/api/config/full", ScriptedResponse::json(200, R"({"a":1})"));
  AgentClient client = client_for(server);
  const std::string base = client.base;
  client.base += "//";
  const ConnectionOutcome authed = check_agent_connection(client);
  EXPECT_TRUE(authed.ok);
  EXPECT_EQ(authed.text, active_text("zelt-agent-panel-http-ok-authed", {{"base", base}}));
  for (const auto& r : server.requests()) EXPECT_FALSE(r.target.starts_with("//")) << r.target;

  server.push_for_target("/api/config/full", ScriptedResponse::json(401, "{}"));
  const ConnectionOutcome refused = check_agent_connection(client);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, active_text("zelt-agent-panel-http-status", {{"status", "401 Unauthorized"}}));

  PanelSettings nowhere;
  nowhere.agent_port = http::testing::free_loopback_port();
  const ConnectionOutcome unreachable = check_agent_connection(agent_client_from_settings(nowhere));
  EXPECT_FALSE(unreachable.ok);
  EXPECT_EQ(unreachable.text, active_text("zelt-agent-panel-http-unreachable",
                                          {{"base", "http://127.0.0.1:" + std::to_string(nowhere.agent_port)}}));
}

}  // namespace
}  // namespace zelt::panel
