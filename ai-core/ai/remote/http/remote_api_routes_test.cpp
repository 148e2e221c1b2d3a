// The console's API rows on a real listener, driven over raw sockets: every slot is a probe that
// answers with its name and what it was handed, so each case shows which row a target reached and
// what the row took from the query or the body.
#include "ai/remote/http/remote_api_routes.hpp"

#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/remote/http/testing_listener.hpp"
#include "ai/remote/web_jobs.hpp"
#include "base/channel.hpp"

namespace zelt::remote_http {
namespace {

using nlohmann::json;
using Ops = RemoteApiOperations;

std::string api_probe_args(std::string_view op, json args) {
  args["op"] = op;
  return args.dump();
}

// Every slot answers {"op": its name, …its arguments}.
void install_api_probes() {
  update_remote_api_operations([](Ops& o) {
    const auto plain = [](std::string name) { return [name] { return api_probe_args(name, json::object()); }; };
    const auto text = [](std::string name) {
      return [name](std::string_view t) { return api_probe_args(name, {{"arg", t}, {"size", t.size()}}); };
    };
    const auto optional_text = [](std::string name) {
      return [name](std::optional<std::string_view> t) {
        return api_probe_args(name, {{"arg", t ? json(*t) : json(nullptr)}});
      };
    };
    const auto tail = [](std::string name) {
      return [name](std::uint64_t n) { return api_probe_args(name, {{"tail", n}}); };
    };
    for (auto [slot, name] : std::initializer_list<std::pair<Ops::Plain Ops::*, const char*>>{
             {&Ops::tools_list_json, "tools_list_json"}, {&Ops::list_agents_json, "list_agents_json"},
             {&Ops::skills_catalog_json, "skills_catalog_json"}, {&Ops::config_json_redacted, "config_json_redacted"},
             {&Ops::pairing_json, "pairing_json"}, {&Ops::list_workflows_json, "list_workflows_json"},
             {&Ops::mcp_packs_json, "mcp_packs_json"}, {&Ops::task_board_json, "task_board_json"},
             {&Ops::extensions_overview_json, "extensions_overview_json"}, {&Ops::workspaces_json, "workspaces_json"},
             {&Ops::config_full_json, "config_full_json"}, {&Ops::slash_commands_json, "slash_commands_json"},
             {&Ops::installed_plugins_json, "installed_plugins_json"},
             {&Ops::plugin_settings_json, "plugin_settings_json"}, {&Ops::trusted_keys_json, "trusted_keys_json"},
             {&Ops::chat_meta_json, "chat_meta_json"}, {&Ops::tasks_overview_json, "tasks_overview_json"},
             {&Ops::sync_workflows_json, "sync_workflows_json"}, {&Ops::reload_channels_json, "reload_channels_json"},
             {&Ops::test_api_json, "test_api_json"}, {&Ops::test_email_json, "test_email_json"}})
      o.*slot = plain(name);
    for (auto [slot, name] : std::initializer_list<std::pair<Ops::Text Ops::*, const char*>>{
             {&Ops::list_files_json, "list_files_json"}, {&Ops::read_file_json, "read_file_json"},
             {&Ops::list_conversations_json, "list_conversations_json"},
             {&Ops::conversation_messages_json, "conversation_messages_json"},
             {&Ops::default_agent_soul_json, "default_agent_soul_json"},
             {&Ops::reload_runtime_catalogs, "reload_runtime_catalogs"}, {&Ops::save_config_json, "save_config_json"},
             {&Ops::update_pairing_json, "update_pairing_json"}, {&Ops::save_config_full_json, "save_config_full_json"},
             {&Ops::channel_action_json, "channel_action_json"}, {&Ops::install_plugin_json, "install_plugin_json"},
             {&Ops::save_plugin_settings_json, "save_plugin_settings_json"},
             {&Ops::install_workflow_pack_json, "install_workflow_pack_json"},
             {&Ops::install_mcp_pack_json, "install_mcp_pack_json"}, {&Ops::revoke_workspace, "revoke_workspace"},
             {&Ops::update_trusted_keys, "update_trusted_keys"}, {&Ops::authorize_workspace, "authorize_workspace"},
             {&Ops::task_action_json, "task_action_json"}, {&Ops::skills_action, "skills_action"},
             {&Ops::add_memory_knowledge_json, "add_memory_knowledge_json"},
             {&Ops::update_memory_knowledge_json, "update_memory_knowledge_json"},
             {&Ops::delete_memory_knowledge_json, "delete_memory_knowledge_json"},
             {&Ops::delete_conversation_json, "delete_conversation_json"}})
      o.*slot = text(name);
    o.web_login = [](std::string_view body, std::string_view peer) {
      return api_probe_args("web_login", {{"arg", body}, {"peer", peer}});
    };
    o.config_schema_json = optional_text("config_schema_json");
    o.chat_status_json = optional_text("chat_status_json");
    o.test_api_profile_json = optional_text("test_api_profile_json");
    o.app_log_tail_json = tail("app_log_tail_json");
    o.chat_log_tail_json = tail("chat_log_tail_json");
    o.browse_workspace_dirs = [](std::string_view path, std::string_view mode) {
      return api_probe_args("browse_workspace_dirs", {{"mode", mode}, {"path", path}});
    };
    o.write_file_json = [](std::string_view path, std::string_view body) {
      return api_probe_args("write_file_json", {{"body", body}, {"path", path}});
    };
    o.new_conversation_json = [](std::string_view agent, std::optional<std::string_view> title) {
      return api_probe_args("new_conversation_json", {{"agent", agent}, {"title", title ? json(*title) : json(nullptr)}});
    };
    o.list_memory_knowledge_json = [](std::string_view query, std::uint64_t limit, std::uint64_t offset,
                                      std::string_view order) {
      return api_probe_args("list_memory_knowledge_json",
                            {{"limit", limit}, {"offset", offset}, {"order", order}, {"query", query}});
    };
    o.web_chat_job_json = [](std::string_view id) -> std::optional<std::string> {
      if (id != "known") return std::nullopt;
      return api_probe_args("web_chat_job_json", {{"id", id}});
    };
  });
}

std::string api_request(std::string_view method, std::string_view target, std::string_view body = "") {
  std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return request + "\r\n" + std::string(body);
}

// The JSON body of a 200 answer; the whole answer when it is not one.
std::string api_answer_body(std::string_view answer) {
  constexpr std::string_view kHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  if (!answer.starts_with(kHead)) return std::string(answer);
  return std::string(answer.substr(answer.find("\r\n\r\n") + 4));
}

class RemoteApiRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A table of these rows alone, apart from the rows other tests add to the process's table.
    auto rows = std::make_shared<std::vector<RemoteRoute>>(remote_api_get_routes());
    for (auto& row : remote_api_post_routes()) rows->push_back(std::move(row));
    RemoteListenerOptions options;
    options.frame.routes = std::move(rows);
    port_ = testing::start_test_listener(std::move(options));
  }
  void SetUp() override {
    ASSERT_NE(port_, 0);
    testing::change_test_config([](config::AiConfig& c) { c.remote = config::RemoteSettings{}; });
    install_api_probes();
  }
  void TearDown() override {
    update_remote_api_operations([](Ops& o) { o = {}; });
  }
  static std::string exchange(std::string_view request) { return testing::raw_exchange(port_, request); }
  // What the probe reports, or the raw answer when the row did not answer with JSON.
  static std::string probe(std::string_view method, std::string_view target, std::string_view body = "") {
    return api_answer_body(exchange(api_request(method, target, body)));
  }
  static inline std::uint16_t port_ = 0;
};

constexpr const char* kNotFound = "HTTP/1.1 404 Not Found\r\n\r\n";

TEST_F(RemoteApiRoutesTest, ReadRowsMatchExactlyOrByPrefixAndReadTheirQuery) {
  const struct {
    const char* target;
    const char* answer;
  } cases[] = {
      {"/api/tools", R"({"op":"tools_list_json"})"},
      {"/api/tools?refresh=1", kNotFound},
      {"/api/tools/", kNotFound},
      {"/API/tools", kNotFound},
      {"/api/agents", R"({"op":"list_agents_json"})"},
      {"/api/task-board", R"({"op":"task_board_json"})"},
      {"/api/config/full", R"({"op":"config_full_json"})"},
      {"/api/config/schema?lang=en-US", R"({"arg":"en-US","op":"config_schema_json"})"},
      {"/api/config/schema", R"({"arg":null,"op":"config_schema_json"})"},
      {"/api/workspaces/browse?path=/srv", R"({"mode":"pick","op":"browse_workspace_dirs","path":"/srv"})"},
      {"/api/workspaces/browse?mode=&path=x", R"({"mode":"","op":"browse_workspace_dirs","path":"x"})"},
      {"/api/files?path=a&path=b", R"({"arg":"a","op":"list_files_json","size":1})"},
      {"/api/files", R"({"arg":"","op":"list_files_json","size":0})"},
      {"/api/filesX", R"({"arg":"","op":"list_files_json","size":0})"},
      {"/api/fileX", R"({"arg":"","op":"read_file_json","size":0})"},
      {"/api/file?path=docs%2Fnotes.txt", R"({"arg":"docs%2Fnotes.txt","op":"read_file_json","size":16})"},
      {"/api/chat/job?id=known", R"({"id":"known","op":"web_chat_job_json"})"},
      {"/api/chat/job?id=nosuchjob", R"({"error":"job 不存在或已过期","status":"error"})"},
      {"/api/chat/job", R"({"error":"job 不存在或已过期","status":"error"})"},
      {"/api/chat/jobs?id=known", R"({"id":"known","op":"web_chat_job_json"})"},
      {"/api/chat/status", R"({"arg":null,"op":"chat_status_json"})"},
      {"/api/chat/status?api_id=", R"({"arg":"","op":"chat_status_json"})"},
      {"/api/conversations?agent=", R"({"arg":"","op":"list_conversations_json","size":0})"},
      {"/api/conversations", R"({"arg":"assistant","op":"list_conversations_json","size":9})"},
      {"/api/conversation?id=c1", R"({"arg":"c1","op":"conversation_messages_json","size":2})"},
      {"/api/chat/meta", R"({"op":"chat_meta_json"})"},
      {"/api/agents/soul-default", R"({"arg":"assistant","op":"default_agent_soul_json","size":9})"},
      {"/api/agents/soul-default?agent=%6Fps", R"({"arg":"%6Fps","op":"default_agent_soul_json","size":5})"},
      {"/api/tasks", R"({"op":"tasks_overview_json"})"},
      {"/api/tasks?x=1", kNotFound},
      {"/api/logs/app?tail=abc", R"({"op":"app_log_tail_json","tail":200})"},
      {"/api/logs/app?tail=-5", R"({"op":"app_log_tail_json","tail":200})"},
      {"/api/logs/app", R"({"op":"app_log_tail_json","tail":200})"},
      {"/api/logs/chat?tail=+50", R"({"op":"chat_log_tail_json","tail":50})"},
      {"/api/logs/chat?tail=0", R"({"op":"chat_log_tail_json","tail":0})"},
      {"/api/logs/chat?tail=99999", R"({"op":"chat_log_tail_json","tail":99999})"},
      {"/api/memory/knowledge?limit=10&offset=20&order=asc",
       R"({"limit":10,"offset":20,"op":"list_memory_knowledge_json","order":"asc","query":""})"},
      {"/api/memory/knowledge/update", R"({"limit":200,"offset":0,"op":"list_memory_knowledge_json","order":"","query":""})"},
      {"/api/memory/knowledge?query=rust&limit=", R"({"limit":200,"offset":0,"op":"list_memory_knowledge_json","order":"","query":"rust"})"},
      {"/api/nothing-here", kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(probe("GET", c.target), c.answer);
  }
  for (const char* method : {"PUT", "HEAD", "DELETE", "get"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(exchange(api_request(method, "/api/tools")), kNotFound);
  }
}

TEST_F(RemoteApiRoutesTest, WriteRowsTakeTheirBodyByTheirKind) {
  const std::string action_body(kChannelActionBodyCap, 'x');
  const struct {
    const char* target;
    std::string body;
    std::string answer;
  } cases[] = {
      {"/api/tools", "", R"({"arg":"tools","op":"reload_runtime_catalogs","size":5})"},
      {"/api/tools?x=1", "", kNotFound},
      {"/api/reload", R"({"kind": 5})", R"({"arg":"all","op":"reload_runtime_catalogs","size":3})"},
      {"/api/reload", R"({"kind": ""})", R"({"arg":"","op":"reload_runtime_catalogs","size":0})"},
      {"/api/reload", "not json", R"({"arg":"all","op":"reload_runtime_catalogs","size":3})"},
      {"/api/file?path=a.txt", "hi", R"({"body":"hi","op":"write_file_json","path":"a.txt"})"},
      {"/api/files?path=a.txt", "hi", R"({"body":"hi","op":"write_file_json","path":"a.txt"})"},
      {"/api/auth", R"({"password":"p"})", R"({"arg":"{\"password\":\"p\"}","op":"web_login","peer":"127.0.0.1"})"},
      {"/api/config", "\xff", R"({"arg":"�","op":"save_config_json","size":3})"},
      {"/api/test", "ignored", R"({"op":"test_api_json"})"},
      {"/api/test/email", "", R"({"op":"test_email_json"})"},
      {"/api/skills/toggle", "t", R"({"arg":"t","op":"skills_action","size":1})"},
      {"/api/skills", "s", R"({"arg":"s","op":"skills_action","size":1})"},
      {"/api/chat/test", R"({"api_id": ""})", R"({"arg":"","op":"test_api_profile_json"})"},
      {"/api/chat/test", R"({"api_id": 3})", R"({"arg":null,"op":"test_api_profile_json"})"},
      {"/api/conversation/delete", R"({"id": " c1 "})", R"({"arg":"c1","op":"delete_conversation_json","size":2})"},
      {"/api/conversation/delete", "[]", R"({"arg":"","op":"delete_conversation_json","size":0})"},
      {"/api/conversation/new", "{}", R"({"agent":"assistant","op":"new_conversation_json","title":null})"},
      {"/api/conversation/new", R"({"agent":"","title":"t"})", R"({"agent":"","op":"new_conversation_json","title":"t"})"},
      {"/api/chat/web", R"({"message": "   "})", R"({"conversation_id":"","reply":"消息为空"})"},
      {"/api/chat/web", "{broken", R"({"conversation_id":"","reply":"消息为空"})"},
      {"/api/chat/confirm", R"({"job_id": " "})", R"({"error":"缺少 job_id","ok":false})"},
      {"/api/chat/confirm", "nope", R"({"error":"缺少 job_id","ok":false})"},
      {"/api/chat/abort", R"({"job_id": 7})", R"({"error":"缺少 job_id","ok":false})"},
      {"/api/memory/knowledge/delete", "d", R"({"arg":"d","op":"delete_memory_knowledge_json","size":1})"},
      {"/api/channels/action", action_body,
       R"({"arg":")" + action_body + R"(","op":"channel_action_json","size":16384})"},
      // A body past the row's cap is refused, never cut: a cut text would be stored or run as if whole.
      {"/api/channels/action", std::string(20'000, 'x'), "HTTP/1.1 413 Payload Too Large\r\n\r\n"},
      {"/api/nothing-here", "", kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.body.substr(0, 40));
    EXPECT_EQ(probe("POST", c.target, c.body), c.answer);
  }
  EXPECT_EQ(exchange(api_request("PUT", "/api/config", "{}")), kNotFound);
}

TEST_F(RemoteApiRoutesTest, AnEmptySlotAnswersNotFound) {
  update_remote_api_operations([](Ops& o) {
    o.tools_list_json = nullptr;
    o.write_file_json = nullptr;
    o.fire_webhook_trigger = nullptr;
  });
  EXPECT_EQ(exchange(api_request("GET", "/api/tools")), kNotFound);
  EXPECT_EQ(exchange(api_request("POST", "/api/file?path=a", "x")), kNotFound);
  EXPECT_EQ(exchange(api_request("POST", "/api/tasks/triggers/build", "x")), kNotFound);
  EXPECT_EQ(probe("GET", "/api/agents"), R"({"op":"list_agents_json"})");
}

// The agents' system prompts and the task board need a login; the built-in texts do not.
TEST_F(RemoteApiRoutesTest, WithAPasswordOnlyTheBuiltInTextsAreOpen) {
  testing::change_test_config([](config::AiConfig& c) { c.remote.admin_password = "pw"; });
  const std::string refused = json_reply("HTTP/1.1 401 Unauthorized", R"({"error":"未授权，请先登录","ok":false})");
  const struct {
    const char* target;
    std::string answer;
  } cases[] = {
      {"/api/agents", refused},
      {"/api/task-board", refused},
      {"/api/tasks?x=1", refused},
      {"/api/agents/soul-default?agent=ops", R"({"arg":"ops","op":"default_agent_soul_json","size":3})"},
      {"/api/slash-commands", R"({"op":"slash_commands_json"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(probe("GET", c.target), c.answer);
  }
  EXPECT_EQ(probe("POST", "/api/chat/web", R"({"message":" "})"), refused);
}

// The web chat message starts a job with what its body says, through the job table's pool slot.
TEST_F(RemoteApiRoutesTest, AWebChatMessageStartsAJobWithItsBodysMembers) {
  auto started = std::make_shared<base::Channel<remote::WebTurnRequest>>();
  remote::update_web_job_services([started](remote::WebJobServices& s) {
    s.run_web_turn = [started](const remote::WebTurnRequest& r) {
      (void)started->send(r);
      remote::web_job_finish(r.job_id, "done");
    };
  });
  const struct {
    const char* body;
    std::optional<std::string> key;
    bool plan_first;
    std::optional<std::string> api_id;
  } cases[] = {
      {R"({"message":"hi","message_id":7,"idempotency_key":"k"})", std::nullopt, false, std::nullopt},
      {R"({"message":"hi","idempotency_key":" k "})", "k", false, std::nullopt},
      {R"({"message":"hi","plan_first":"true","api_id":"   "})", std::nullopt, false, std::nullopt},
      {R"({"message":"hi","plan_first":true,"api_id":" p1 "})", std::nullopt, true, "p1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    json body = json::parse(c.body);
    body["conversation_id"] = "conv-" + std::to_string(n++);
    const json answer = json::parse(probe("POST", "/api/chat/web", body.dump()));
    EXPECT_EQ(answer["status"], "pending");
    EXPECT_EQ(answer["conversation_id"], body["conversation_id"]);
    const auto turn = started->receive_for(std::chrono::seconds(20));
    ASSERT_TRUE(turn);
    EXPECT_EQ(turn->job_id, answer["job_id"]);
    EXPECT_EQ(turn->chat.session_key, "web:assistant:" + body["conversation_id"].get<std::string>());
    EXPECT_EQ(turn->chat.message, "hi");
    EXPECT_EQ(turn->chat.idempotency_key, c.key);
    EXPECT_EQ(turn->chat.plan_first, c.plan_first);
    EXPECT_EQ(turn->chat.api_id, c.api_id);
  }
  const json fresh = json::parse(probe("POST", "/api/chat/web", R"({"message":"hi","agent":"ops"})"));
  EXPECT_TRUE(fresh["conversation_id"].get<std::string>().starts_with("web-"));
  ASSERT_TRUE(started->receive_for(std::chrono::seconds(20)));
  remote::update_web_job_services([](remote::WebJobServices& s) { s = {}; });
  remote::clear_web_jobs_for_tests();
}

}  // namespace
}  // namespace zelt::remote_http
