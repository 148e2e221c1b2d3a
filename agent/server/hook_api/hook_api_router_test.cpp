#include "agent/server/hook_api/hook_api_router.hpp"

#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/server/router_test_server.hpp"
#include "agent/server/web_api/web_session.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/provider/provider_client_testing.hpp"
#include "ai/tasks/run_record.hpp"
#include "base/http/http_client.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/paths.hpp"

namespace zelt::hook_api {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A request header that makes the server see the peer as outside the machine.
const http::Header kHookFromLan{"Host", "192.168.1.20"};
constexpr const char* kHookToken = "hook-secret-7f3a";
constexpr const char* kHookAdminToken = "admin-token-91c2";

// The hook router served on a free loopback port as the server serves it, with the configuration
// saved in the binary's data directory and a client.
class HookApiServer : public ::testing::Test {
 protected:
  void SetUp() override {
    config = provider::client_testing::loopback_config(model);
    config.prompt_language = config::PromptLanguage::Zh;
    config.automation_hook.enabled = true;
    config.automation_hook.token = kHookToken;
    save();
  }
  void TearDown() override { served.stop(); }
  void save() { ASSERT_TRUE(config_store::save_ai_config(config)); }
  void start(HookApiState state = {}) { served.start(hook_api_router(std::move(state))); }

  http::HttpResponse send(http::Method method, const std::string& target, http::Headers headers = {},
                          std::string body = {}) const {
    http::HttpRequest r;
    r.method = method;
    r.url = served.url(target);
    r.headers = std::move(headers);
    r.body = std::move(body);
    r.timeout = 30s;
    r.max_redirects = 0;
    auto sent = client.send(r);
    EXPECT_TRUE(sent);
    return sent ? *sent : http::HttpResponse{};
  }
  http::HttpResponse post(const std::string& path, const std::string& body, http::Headers headers = {}) const {
    headers.insert(headers.begin(), {"Content-Type", "application/json"});
    return send(http::Method::Post, path, std::move(headers), body);
  }
  static http::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }
  static json body_of(const http::HttpResponse& r) { return json::parse(r.body, nullptr, false); }

  config::AiConfig config;
  http::testing::ScriptedHttpServer model;
  server::testing::RouterTestServer served;
  http::HttpClient client{[] {
    http::HttpClientOptions o;
    o.proxy.mode = http::ProxyMode::None;
    return o;
  }()};
};

// One table for who may use the hook routes: the configured hook token, the server's tokens, a
// web-login session, the loopback allowance (with its Host rule).
TEST_F(HookApiServer, AccessIsOneTable) {
  const std::string session = web_api::issue_web_session("console-password");
  ASSERT_FALSE(session.empty());
  const struct {
    const char* name;
    const char* hook_token;
    const char* api_token;
    const char* admin_token;
    const char* admin_password;
    http::Headers headers;
    int status;
  } cases[] = {
      {"nothing configured, loopback", "", "", "", "", {}, 200},
      {"nothing configured, LAN", "", "", "", "", {kHookFromLan}, 401},
      {"nothing configured, rebinding Host", "", "", "", "", {{"Host", "evil.example:8080"}}, 401},
      {"nothing configured, another site's page", "", "", "", "", {{"Origin", "https://evil.example"}}, 401},
      {"LAN with a live session", "", "", "", "console-password", {kHookFromLan, {"x-auth", session}}, 200},
      {"a live session without admin_password", "", "", "", "", {kHookFromLan, {"x-auth", session}}, 401},
      {"an API token withdraws the loopback allowance", "", "api-token", "", "", {}, 401},
      {"the API token never grants", "", "api-token", "", "", bearer("api-token"), 401},
      {"hook token as bearer", kHookToken, "", "", "", {kHookFromLan, bearer(kHookToken)[0]}, 200},
      {"hook token configured with spaces", "  hook-secret-7f3a \t", "", "", "", {kHookFromLan, bearer(kHookToken)[0]},
       200},
      {"lower-case scheme", kHookToken, "", "", "", {{"Authorization", std::string("bearer ") + kHookToken}}, 200},
      {"a wrong bearer", kHookToken, "", "", "", bearer("hook-secret-7f3b"), 401},
      {"a hook token set ends the loopback allowance", kHookToken, "", "", "", {}, 401},
      {"hook token in x-auth", kHookToken, "", "", "", {{"x-auth", kHookToken}}, 401},
      {"admin token in x-auth", kHookToken, "", kHookAdminToken, "", {kHookFromLan, {"x-auth", kHookAdminToken}}, 200},
      {"admin token as bearer", kHookToken, "", kHookAdminToken, "", bearer(kHookAdminToken), 401},
      {"an admin token set ends the loopback allowance", "", "", kHookAdminToken, "", {}, 401},
      {"a session beside the tokens", kHookToken, "api-token", kHookAdminToken, "console-password",
       {kHookFromLan, {"x-auth", session}}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config.automation_hook.token = c.hook_token;
    config.remote.admin_password = c.admin_password;
    save();
    start(HookApiState{c.api_token, c.admin_token, {}});
    const http::HttpResponse job = send(http::Method::Get, "/api/hook/job?id=hook-none", c.headers);
    EXPECT_EQ(job.status, c.status);
    if (c.status == 401) {
      EXPECT_EQ(job.body, R"({"error":"unauthorized","ok":false})");
      EXPECT_EQ(body_of(send(http::Method::Get, "/api/hook/meta", c.headers)),
                (json{{"enabled", false}, {"error", "unauthorized or automation_hook disabled"}}));
    } else {
      EXPECT_EQ(job.body, R"({"error":"Job not found or expired","ok":false,"status":"error"})");
      EXPECT_EQ(body_of(send(http::Method::Get, "/api/hook/meta", c.headers)).value("enabled", false), true);
    }
  }
}

TEST_F(HookApiServer, ADisabledHookRefusesEvenTheAdminToken) {
  config.automation_hook.enabled = false;
  save();
  start(HookApiState{"", kHookAdminToken, {}});
  const http::Headers admin = {{"x-auth", kHookAdminToken}};
  for (const auto& [path, body] : {std::pair{"/api/hook/run", R"({"prompt":"p"})"},
                                   std::pair{"/api/hook/abort", R"({"job_id":"hook-x"})"}}) {
    SCOPED_TRACE(path);
    const auto r = post(path, body, admin);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, R"({"error":"unauthorized","ok":false})");
  }
  EXPECT_EQ(send(http::Method::Get, "/api/hook/job?id=x", admin).status, 401);
  const auto meta = send(http::Method::Get, "/api/hook/meta", admin);
  EXPECT_EQ(meta.status, 200);
  EXPECT_EQ(meta.body, R"({"enabled":false,"error":"unauthorized or automation_hook disabled"})");
  // Switched on again, the next request passes: the configuration is read per request.
  config.automation_hook.enabled = true;
  save();
  EXPECT_EQ(send(http::Method::Get, "/api/hook/job?id=x", admin).status, 200);
}

TEST_F(HookApiServer, MetaMethodsAndTheFrameworksRefusals) {
  config.automation_hook.token = "  spaced  ";
  config.automation_hook.default_allow_all_tools = true;
  save();
  start();
  const auto meta = send(http::Method::Get, "/api/hook/meta", bearer("spaced"));
  EXPECT_EQ(meta.status, 200);
  EXPECT_EQ(meta.body,
            R"({"default_allow_all_tools":true,"enabled":true,"endpoints":{"abort":"POST /api/hook/abort",)"
            R"("job":"GET /api/hook/job?id=<job_id>","meta":"GET /api/hook/meta","run":"POST /api/hook/run"},)"
            R"("has_dedicated_token":true,"sync_wait_cap_secs":300})");
  const auto head = send(http::Method::Head, "/api/hook/meta", bearer("spaced"));
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(send(http::Method::Put, "/api/hook/run", bearer("spaced"), "{}").status, 405);
  EXPECT_EQ(send(http::Method::Delete, "/api/hook/job?id=x", bearer("spaced")).status, 405);

  // Unreadable bodies and queries are refused before access: no credentials, yet no 401.
  const auto not_json = post("/api/hook/run", "prompt=p");
  EXPECT_EQ(not_json.status, 400);
  EXPECT_TRUE(not_json.body.starts_with("Failed to parse the request body as JSON")) << not_json.body;
  EXPECT_EQ(send(http::Method::Post, "/api/hook/abort", {}, R"({"job_id":"x"})").status, 415);
  EXPECT_EQ(send(http::Method::Get, "/api/hook/job?id=a&id=b").status, 400);
}

TEST_F(HookApiServer, BodiesThatDoNotFitAndMissingIds) {
  start();
  const http::Headers hook = bearer(kHookToken);
  const struct {
    const char* body;
    const char* language;
    int status;
    const char* reply;
  } runs[] = {
      {R"({"prompt":"p","agent_id":null})", "en", 400,
       R"({"error":"Invalid request body: invalid type: null, expected a string","ok":false})"},
      {R"({"prompt":"p","timeout_secs":5.0})", "zh-CN,en;q=0.5", 400,
       R"({"error":"请求体无效: invalid type: floating point `5.0`, expected u32","ok":false})"},
      {"[]", "en", 400,
       R"({"error":"Invalid request body: invalid length 0, expected struct HookRunRequest with 11 elements","ok":false})"},
      {R"({"prompt":"p","notify":["sms"]})", "en", 400,
       R"({"error":"Invalid request body: unknown variant `sms`, expected one of `status_bar`, `log`, `telegram`, `discord`, `email`","ok":false})"},
      {R"({"prompt":"  \n"})", "en", 200, R"({"error":"prompt 不能为空","ok":false})"},
      {R"({"prompt":"  ","wait":true})", "en", 200, R"({"error":"prompt 不能为空","ok":false})"},
  };
  const std::size_t before = hook_job_count();
  for (const auto& c : runs) {
    SCOPED_TRACE(c.body);
    http::Headers headers = hook;
    headers.push_back({"Accept-Language", c.language});
    const auto r = post("/api/hook/run", c.body, headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
  }
  EXPECT_EQ(hook_job_count(), before);

  const struct {
    const char* target;
    const char* body;  // a POST to abort when set
    const char* language;
    const char* reply;
  } ids[] = {
      {"/api/hook/job", nullptr, "en", R"({"error":"Missing id","ok":false})"},
      {"/api/hook/job?id=", nullptr, "zh-CN", R"({"error":"缺少 id","ok":false})"},
      {"/api/hook/job?id=hook-none", nullptr, "zh-CN", R"({"error":"Job 不存在或已过期","ok":false,"status":"error"})"},
      {"/api/hook/abort", R"({})", "en", R"({"error":"Missing job_id","ok":false})"},
      {"/api/hook/abort", R"({"job_id":42})", "en", R"({"error":"Missing job_id","ok":false})"},
      {"/api/hook/abort", R"({"job_id":" \t "})", "zh-CN", R"({"error":"缺少 job_id","ok":false})"},
      {"/api/hook/abort", R"(["hook-x"])", "en", R"({"error":"Missing job_id","ok":false})"},
      {"/api/hook/abort", R"({"job_id":"hook-none"})", "en", R"({"error":"job 不存在或已过期","ok":false})"},
  };
  for (const auto& c : ids) {
    SCOPED_TRACE(std::string(c.target) + (c.body ? c.body : ""));
    http::Headers headers = hook;
    headers.push_back({"Accept-Language", c.language});
    const auto r = c.body ? post(c.target, c.body, headers) : send(http::Method::Get, c.target, headers);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.reply);
  }
}

TEST_F(HookApiServer, ABackgroundJobIsPolledAndAbortedOverHttp) {
  // The job's thread is held until the test starts it, so the job stays pending meanwhile.
  std::vector<std::function<void()>> held;
  HookApiState state;
  state.waits.start_thread = [&](std::function<void()> body) -> std::expected<void, std::string> {
    held.push_back(std::move(body));
    return {};
  };
  start(state);
  const http::Headers hook = bearer(kHookToken);
  const auto started = post("/api/hook/run", R"({"prompt":"检查夜间构建","name":"夜间构建"})", hook);
  ASSERT_EQ(started.status, 200);
  const json reply = body_of(started);
  const std::string id = reply.value("job_id", "");
  ASSERT_TRUE(id.starts_with("hook-")) << started.body;
  EXPECT_EQ(reply, (json{{"job_id", id}, {"mode", "async"}, {"ok", true}, {"poll", "/api/hook/job?id=" + id}}));

  const json pending = body_of(send(http::Method::Get, reply.value("poll", ""), hook));
  EXPECT_EQ(pending.value("status", ""), "pending");
  EXPECT_EQ(pending.value("name", ""), "夜间构建");
  // The job route takes the id exactly as sent; abort trims it.
  EXPECT_EQ(body_of(send(http::Method::Get, "/api/hook/job?id=%20" + id + "%20", hook)).value("status", ""), "error");
  EXPECT_EQ(post("/api/hook/abort", json{{"job_id", " " + id + "\t"}}.dump(), hook).body,
            R"({"ok":true,"status":"aborting"})");
  EXPECT_EQ(body_of(send(http::Method::Get, "/api/hook/job?id=" + id, hook)).value("progress", ""), "⏹ 正在取消…");
  ASSERT_EQ(held.size(), 1u);
  held.front()();
  const json ended = body_of(send(http::Method::Get, "/api/hook/job?id=" + id, hook));
  EXPECT_EQ(ended.value("status", ""), "error");
  EXPECT_EQ(ended.value("error", ""), "已取消");
  EXPECT_TRUE(model.requests().empty());

  // A thread the system refuses: the job is dropped and the system's text answered.
  state.waits.start_thread = [](std::function<void()>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Resource temporarily unavailable"));
  };
  start(state);
  const std::size_t before = hook_job_count();
  EXPECT_EQ(post("/api/hook/run", R"({"prompt":"p"})", hook).body,
            R"({"error":"Resource temporarily unavailable","ok":false})");
  EXPECT_EQ(hook_job_count(), before);
}

// Real runs: the task runner drives the assistant's unattended turn against a scripted model.
TEST_F(HookApiServer, RunsGoThroughTheTaskRunnerAgainstTheModel) {
  const std::string report = "## 构建巡检\n- 夜间构建全部通过，没有失败的测试。\n- 覆盖率与上周持平。";
  std::vector<std::thread> threads;
  HookApiState state;
  state.waits.start_thread = [&](std::function<void()> body) -> std::expected<void, std::string> {
    threads.emplace_back(std::move(body));
    return {};
  };
  start(state);
  const http::Headers hook = bearer(kHookToken);

  model.push(http::testing::text_reply(report));
  const auto waited = post("/api/hook/run", R"({"prompt":"检查夜间构建的结果并汇报","wait":true})", hook);
  ASSERT_EQ(waited.status, 200);
  const json sync = body_of(waited);
  EXPECT_EQ(sync.value("ok", false), true) << waited.body;
  EXPECT_EQ(sync.value("mode", ""), "sync");
  EXPECT_EQ(sync.value("success", false), true) << waited.body;
  EXPECT_EQ(sync.value("output", ""), report);
  EXPECT_TRUE(sync["error"].is_null());
  EXPECT_TRUE(sync["tools_used"].is_array());
  ASSERT_EQ(model.requests().size(), 1u);
  EXPECT_NE(model.requests()[0].body.find("检查夜间构建的结果并汇报"), std::string::npos);

  model.push(http::testing::text_reply(report));
  const json async = body_of(post("/api/hook/run", R"({"prompt":"再检查一次夜间构建"})", hook));
  const std::string id = async.value("job_id", "");
  ASSERT_FALSE(id.empty()) << async.dump();
  for (auto& t : threads) t.join();
  const json done = body_of(send(http::Method::Get, "/api/hook/job?id=" + id, hook));
  EXPECT_EQ(done.value("status", ""), "done") << done.dump();
  EXPECT_EQ(done.value("output", ""), report);
  EXPECT_TRUE(done["progress"].is_null());
  // The run's record lies in the task folder named by the job id.
  const auto run_file = tasks::task_run_file_path(id);
  ASSERT_TRUE(run_file);
  EXPECT_TRUE(std::filesystem::exists(*run_file)) << run_file->string();
  EXPECT_EQ(run_file->parent_path(), base::data_dir() / "ai" / "tasks" / id);
}

}  // namespace
}  // namespace zelt::hook_api
