// The web chat routes over HTTP against the real job table, with a scripted session pool at the
// jobs' service slots (the pool's turn, prompt router and watchdog prompts), and the chat status,
// metadata and profile test against a scripted model service on the loopback.
#include "agent/server/web_api/chat_routes.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "agent/server/web_api/web_api_server_test.hpp"
#include "ai/remote/remote_access.hpp"
#include "ai/remote/web_jobs.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/channel.hpp"
#include "base/http/testing/closed_port.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::web_api {
namespace {

using nlohmann::json;
using http::testing::ScriptedResponse;

// A stand-in for the session pool: each turn streams a little, asks for a confirmation when the
// message says "tool", holds a watchdog prompt when it says "slow", and ends when the test
// releases it (or when the prompt is answered).
class ScriptedPool {
 public:
  ScriptedPool() {
    remote::update_web_job_services([this](remote::WebJobServices& s) {
      s.run_web_turn = [this](const remote::WebTurnRequest& r) { run(r); };
      s.deliver_prompt_answer = [this](std::string_view key, std::string_view text) {
        std::lock_guard lock(mu_);
        if (!prompts_.contains(std::string(key))) return false;
        answers_.send(std::string(text));
        return true;
      };
      s.prompt_pending = [this](std::string_view key) {
        std::lock_guard lock(mu_);
        return prompts_.contains(std::string(key));
      };
      s.interrupt_session_turn = [this](std::string_view key) {
        std::lock_guard lock(mu_);
        interrupted_.push_back(std::string(key));
        release_.send("interrupted");
      };
      s.open_watchdog_prompt = [this](std::string_view job) -> std::optional<remote::WatchdogPrompt> {
        std::lock_guard lock(mu_);
        if (watchdog_job_ != job) return std::nullopt;
        return remote::WatchdogPrompt{5, "shell is still running", 70, 50, "read", true};
      };
      s.answer_watchdog_prompt = [this](std::string_view job, std::uint64_t id, remote::WatchdogChoice c) {
        std::lock_guard lock(mu_);
        if (watchdog_job_ != job || id != 5) return false;
        watchdog_choices_.push_back(c);
        return true;
      };
    });
  }
  ~ScriptedPool() {
    release_.close();
    answers_.close();
    // The job threads end on the closed channels before this object goes.
    for (int i = 0; i < 4000 && remote::web_jobs_summary()["active"] != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    remote::update_web_job_services([](remote::WebJobServices& s) { s = {}; });
    remote::clear_web_jobs_for_tests();
  }
  void release(std::string reply) { release_.send(std::move(reply)); }
  std::vector<std::string> requests() {
    std::lock_guard lock(mu_);
    return messages_;
  }
  std::vector<remote::WatchdogChoice> watchdog_choices() {
    std::lock_guard lock(mu_);
    return watchdog_choices_;
  }
  std::vector<std::string> interrupted() {
    std::lock_guard lock(mu_);
    return interrupted_;
  }

 private:
  void run(const remote::WebTurnRequest& r) {
    {
      std::lock_guard lock(mu_);
      messages_.push_back(r.chat.session_key + " " + r.chat.message + " api=" + r.chat.api_id.value_or("-") +
                          " active=" + r.chat.config.active_api_id);
    }
    remote::web_job_append_stream(r.job_id, "Hel");
    if (r.chat.message.find("slow") != std::string::npos) {
      std::lock_guard lock(mu_);
      watchdog_job_ = r.job_id;
    }
    if (r.chat.message.find("tool") != std::string::npos) {
      {
        std::lock_guard lock(mu_);
        prompts_.insert(r.chat.session_key);
      }
      remote::web_job_await_confirmation(r.job_id, {{"shell", "ls -la"}});
      auto answer = answers_.receive_for(std::chrono::seconds(20));
      {
        std::lock_guard lock(mu_);
        prompts_.erase(r.chat.session_key);
      }
      remote::web_job_resume(r.job_id);
      remote::web_job_finish(r.job_id, "ran after " + answer.value_or("(none)"));
      return;
    }
    auto reply = release_.receive_for(std::chrono::seconds(20));
    if (reply && *reply == "interrupted") return remote::web_job_fail(r.job_id, "已中断");
    remote::web_job_finish(r.job_id, reply.value_or("(timed out)"));
  }

  std::mutex mu_;
  std::vector<std::string> messages_;                // guarded by mu_
  std::set<std::string> prompts_;                    // guarded by mu_
  std::string watchdog_job_;                         // guarded by mu_
  std::vector<remote::WatchdogChoice> watchdog_choices_;  // guarded by mu_
  std::vector<std::string> interrupted_;             // guarded by mu_
  base::Channel<std::string> release_;
  base::Channel<std::string> answers_;
};

class ChatRoutes : public testing::WebApiServer {
 protected:
  void SetUp() override {
    set_language(config::PromptLanguage::Zh);
    start();
  }
  void TearDown() override {
    WebApiServer::TearDown();
    set_language(config::PromptLanguage::Zh);
  }
  // The language of the saved configuration (new jobs) and of the runtime's snapshot (its texts).
  static void set_language(config::PromptLanguage language) {
    config::AiConfig c = config_store::load_ai_config();
    c.prompt_language = language;
    ASSERT_TRUE(config_store::save_ai_config(c));
    session::publish_config_snapshot(*session::remote_runtime(), c);
  }
  json chat(const json& body) const { return body_of(post("/api/chat/web", body)); }
  json job(const std::string& id) const { return body_of(get("/api/chat/job?id=" + id)); }
  // Polls the job until its status is `status` (or a long while has passed).
  json job_until(const std::string& id, std::string_view status) const {
    json view;
    for (int i = 0; i < 2000; ++i) {
      view = job(id);
      if (view["status"] == status) return view;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return view;
  }
};

TEST_F(ChatRoutes, AMessageRunsAsAJobThatThePollSeesToTheEnd) {
  ScriptedPool pool;
  const json started = chat({{"message", "  hi  "}, {"api_id", " p2 "}, {"message_id", "m-1"}});
  ASSERT_EQ(started["status"], "pending") << started;
  const std::string id = started["job_id"];
  const std::string conversation = started["conversation_id"];
  EXPECT_TRUE(id.starts_with("job-") && id.size() == 40) << id;
  EXPECT_TRUE(conversation.starts_with("web-") && conversation.size() == 40) << conversation;

  json pending = job(id);
  EXPECT_EQ(pending["status"], "pending");
  EXPECT_EQ(pending["progress"], "🧠 排队中…");
  EXPECT_EQ(pending["conversation_id"], conversation);
  EXPECT_TRUE(pending.contains("stream") && pending.contains("stream_epoch") && pending.contains("reasoning"));
  EXPECT_EQ(pending["stream_epoch"], 0);

  // A second message while the job runs steers it; no new job is made.
  const std::string long_text(60, 'x');
  const json steering = chat({{"message", long_text}, {"conversation_id", conversation}});
  EXPECT_EQ(steering, (json{{"status", "steering_accepted"},
                            {"job_id", id},
                            {"conversation_id", conversation},
                            {"notice", "📋「" + std::string(48, 'x') + "…」已在任务队列中（任务进行中会注入纠偏；待确认时可发「/中断纠偏 新指令」）"}}));
  EXPECT_EQ(remote::take_busy_web_messages("web:assistant:" + conversation), std::vector<std::string>{long_text});

  pool.release("hello there");
  const json done = job_until(id, "done");
  EXPECT_EQ(done["reply"], "hello there");
  EXPECT_EQ(done["stream"], "Hel");
  EXPECT_EQ(pool.requests(), std::vector<std::string>{"web:assistant:" + conversation + " hi api=p2 active=p2"});

  // The same message key again gives the same job; an aborted finished job says so.
  EXPECT_EQ(chat({{"message", "hi"}, {"conversation_id", conversation}, {"message_id", "m-1"}})["job_id"], id);
  EXPECT_EQ(body_of(post("/api/chat/abort", {{"job_id", id}})),
            (json{{"ok", false}, {"error", "任务已结束"}}));
}

TEST_F(ChatRoutes, AToolThatNeedsTheUserWaitsForTheConfirmation) {
  ScriptedPool pool;
  for (const auto language : {config::PromptLanguage::Zh, config::PromptLanguage::En}) {
    set_language(language);
    const bool en = language == config::PromptLanguage::En;
    SCOPED_TRACE(en ? "en" : "zh");
    const json started = chat({{"message", "run the tool"}, {"agent", "writer"}});
    const std::string id = started["job_id"];
    const json waiting = job_until(id, "needs_confirm");
    EXPECT_EQ(waiting["pending_tools"], json::parse(R"([{"name":"shell","summary":"ls -la"}])"));
    EXPECT_EQ(waiting["confirm_help"],
              en ? "Reply: 1 allow · 2 reject · 3 allow all · 4 reject all · 5 trust this tool · 6 abort · 7 trust all\n"
                   "5/7 skip confirmation for low-risk tools (L0–L2) only; L3 commands still ask. Plain \"ok\" / \"no\" "
                   "also works."
                 : "回复：1 允许 · 2 拒绝 · 3 全允许 · 4 全拒绝 · 5 信任本工具 · 6 中断 · 7 全部信任\n"
                   "5/7 的免确认只覆盖低风险工具（L0–L2），L3 命令仍逐次确认；也可直接说「可以 / 不要」。");
    // The progress of the job (a new job's "Queued") stays until the job runner changes it.
    EXPECT_EQ(waiting["progress"], en ? "🧠 Queued…" : "🧠 排队中…");

    // The confirm route without a command answers "1".
    EXPECT_EQ(body_of(post("/api/chat/confirm", {{"job_id", id}})), (json{{"ok", true}, {"status", "confirm_accepted"}}));
    EXPECT_EQ(job_until(id, "done")["reply"], "ran after 1");
    EXPECT_EQ(body_of(post("/api/chat/confirm", {{"job_id", id}, {"command", "1"}}))["error"],
              en ? "The task is not awaiting confirmation (timed out or finished)"
                 : "当前任务不在待确认状态（可能已超时或已完成）");
  }

  // A chat message while the prompt waits answers it.
  set_language(config::PromptLanguage::Zh);
  const json started = chat({{"message", "tool again"}, {"conversation_id", "c-7"}});
  const std::string id = started["job_id"];
  job_until(id, "needs_confirm");
  EXPECT_EQ(chat({{"message", " 2 "}, {"conversation_id", "c-7"}}),
            (json{{"status", "confirm_routed"}, {"conversation_id", "c-7"}, {"job_id", id}}));
  EXPECT_EQ(job_until(id, "done")["reply"], "ran after 2");
}

TEST_F(ChatRoutes, WatchdogCommandsAndTheAbort) {
  ScriptedPool pool;
  set_language(config::PromptLanguage::En);
  const std::string id = chat({{"message", "slow read"}})["job_id"];
  json view = job(id);
  for (int i = 0; i < 2000 && !view.contains("watchdog"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    view = job(id);
  }
  EXPECT_EQ(view["watchdog"], json::parse(R"({"allow_abort":true,"elapsed_secs":70,"hard_remaining_secs":50,
                                              "id":5,"kind":"read","label":"shell is still running"})"));
  const struct {
    const char* command;
    const char* error;
  } refused[] = {
      {"watchdog:abort", "Malformed watchdog command"},
      {"watchdog:abort:x", "Invalid watchdog prompt id"},
      {"watchdog:abort:+", "Invalid watchdog prompt id"},
      {"watchdog:abort:", "Invalid watchdog prompt id"},
      {"watchdog:stop:5", "Unknown watchdog action"},
      {"watchdog:continue:6", "The watchdog prompt expired (the tool may have returned)"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(body_of(post("/api/chat/confirm", {{"job_id", id}, {"command", c.command}})),
              (json{{"ok", false}, {"error", c.error}}));
  }
  EXPECT_EQ(body_of(post("/api/chat/confirm", {{"job_id", id}, {"command", "watchdog:continue:+5"}}))["ok"], true);
  EXPECT_EQ(pool.watchdog_choices(), std::vector<remote::WatchdogChoice>{remote::WatchdogChoice::Continue});

  EXPECT_EQ(body_of(post("/api/chat/abort", {{"job_id", id}})), (json{{"ok", true}, {"status", "aborting"}}));
  EXPECT_EQ(job_until(id, "error")["error"], "已中断");
  EXPECT_EQ(pool.interrupted().size(), 1u);
  EXPECT_EQ(body_of(post("/api/chat/abort", {{"job_id", id}}))["error"], "The task has already finished");
  EXPECT_EQ(body_of(post("/api/chat/abort", {{"job_id", "job-nope"}}))["error"], "Job not found or expired");
  EXPECT_EQ(body_of(post("/api/chat/confirm", {{"job_id", "job-nope"}}))["error"], "Job not found or expired");
}

TEST_F(ChatRoutes, RefusalsThatMakeNoJob) {
  const struct {
    const char* name;
    http::HttpResponse response;
    int status;
    json body;
  } cases[] = {
      {"a blank message", post("/api/chat/web", {{"message", "   "}}), 200,
       {{"reply", "Message is empty"}, {"conversation_id", ""}}},
      {"a message of another type", post("/api/chat/web", {{"message", 5}, {"conversation_id", "c1"}}), 200,
       {{"reply", "Message is empty"}, {"conversation_id", "c1"}}},
      {"an unknown job", get("/api/chat/job?id=job-x"), 200, {{"status", "error"}, {"error", "Job not found or expired"}}},
      {"a poll without id", get("/api/chat/job"), 200, {{"status", "error"}, {"error", "Job not found or expired"}}},
      {"an abort without job", post("/api/chat/abort", json::object()), 200, {{"ok", false}, {"error", "Missing job_id"}}},
      {"a confirm with a blank job", post("/api/chat/confirm", {{"job_id", " "}}), 200,
       {{"ok", false}, {"error", "Missing job_id"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.response.status, c.status);
    EXPECT_EQ(body_of(c.response), c.body);
  }
  EXPECT_EQ(remote::web_jobs_summary(), (json{{"active", 0}, {"jobs", json::array()}}));
  EXPECT_EQ(send(http::Method::Post, "/api/chat/web", {}, "{}").status, 415);
  EXPECT_EQ(get("/api/chat/job?id=a&id=b").status, 400);
}

// The address lists and the request budget, asked of the router as from other addresses.
TEST_F(ChatRoutes, AddressListsAndTheRequestBudget) {
  const auto from = [this](std::string address, const json& body = {{"message", " "}}) {
    server::Request r;
    r.method = server::Method::Post;
    r.path = "/api/chat/web";
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body.dump();
    r.peer_address = std::move(address);
    r.peer_is_loopback = true;
    return router().dispatch(r);
  };
  const auto set_lists = [](std::string allowed, std::string blocked) {
    auto c = config_store::load_ai_config();
    c.remote.allowed_ips = std::move(allowed);
    c.remote.blocked_ips = std::move(blocked);
    ASSERT_TRUE(config_store::save_ai_config(c));
  };
  const struct {
    const char* allowed;
    const char* blocked;
    const char* address;
    int status;
  } cases[] = {
      {"192.168.1.20,127.0.0.1", "", "127.0.0.1", 200},
      {"192.168.1.20, 127.0.0.1", "", "192.168.1.30", 403},
      {"192.168.", "", "192.168.1.20", 200},
      {"192.168.", "", "192.168.7.1", 200},
      {"", "127.", "127.0.0.1", 403},
      {" , ", "", "10.0.0.1", 403},
      {"", "", "10.0.0.2", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.allowed) + " / " + c.blocked + " / " + c.address);
    set_lists(c.allowed, c.blocked);
    const auto r = from(c.address);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 403) {
      EXPECT_EQ(r.body, R"({"error":"IP is not in the allowlist"})");
    }
  }
  set_lists("", "");

  for (int i = 0; i < 60; ++i) ASSERT_EQ(from("10.60.0.1").status, 200) << i;
  const auto refused = from("10.60.0.1");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body, R"({"error":"请求过于频繁，请稍后再试"})");
  EXPECT_EQ(from("10.60.0.2").status, 200);
}

class ChatStatusRoutes : public testing::WebApiServer {
 protected:
  void SetUp() override { start(WebApiState{"adm", ""}); }
  void TearDown() override {
    WebApiServer::TearDown();
    ASSERT_TRUE(config_store::save_ai_config(config::AiConfig{}));
  }
  static config::ApiProfile profile(std::string id, std::string base_url, std::string key = "sk-1") {
    config::ApiProfile p;
    p.id = id;
    p.name = "N-" + id;
    p.base_url = std::move(base_url);
    p.api_key = std::move(key);
    p.model = "m-" + id;
    return p;
  }
  static void save(const std::function<void(config::AiConfig&)>& change) {
    config::AiConfig c;
    change(c);
    ASSERT_TRUE(config_store::save_ai_config(c));
  }
  json status(const std::string& query = "") const { return body_of(get("/api/chat/status" + query)); }
  json test_profile(const json& body) const { return body_of(post("/api/chat/test", body)); }

  http::testing::ScriptedHttpServer provider;
};

TEST_F(ChatStatusRoutes, StatusNamesTheProfileAndItsIssues) {
  // A configuration always holds a profile once loaded; an id of no profile chooses none.
  save([](config::AiConfig& c) { c.enabled = false; });
  EXPECT_EQ(status("?api_id=missing"), json::parse(R"({"active_api_id":"primary","ai_enabled":false,"ai_ready":false,
      "issues":["AI 未启用（请在配置中开启 enabled）","无可用 API 配置（请添加并启用 API Profile）"],
      "jobs":{"active":0,"jobs":[]},"profile":null,"use_agent":false})"));

  save([&](config::AiConfig& c) {
    c.enabled = false;
    c.active_api_id = "local";
    c.api_profiles = {profile("local", "http://127.0.0.1:9876/v1", ""), profile("other", "HTTPS://API.Example.COM:8443/v1/x")};
    c.api_profiles[1].enabled = false;
  });
  const json local = status();
  EXPECT_EQ(local["ai_ready"], true);
  EXPECT_EQ(local["ai_enabled"], false);
  EXPECT_EQ(local["profile"], json::parse(R"({"enabled":true,"host":"127.0.0.1","id":"local","model":"m-local",
      "name":"N-local","usable":true})"));
  EXPECT_EQ(local["issues"], json::parse(R"(["AI 未启用（请在配置中开启 enabled）","API Key 未配置"])"));
  const json other = status("?api_id=other");
  EXPECT_EQ(other["active_api_id"], "local");
  EXPECT_EQ(other["profile"]["host"], "api.example.com");
  EXPECT_EQ(other["profile"]["usable"], false);
  EXPECT_EQ(other["issues"][1], "API「N-other」已禁用");
  EXPECT_EQ(status("?api_id=missing")["issues"][1], "无可用 API 配置（请添加并启用 API Profile）");

  // With the agent connection in use, chat is ready without any usable profile.
  save([](config::AiConfig& c) {
    c.api_profiles.clear();
    c.agent_zelt.use_agent = true;
    c.agent_zelt.agent_url = "http://127.0.0.1:9/agent";
  });
  const json gateway = status();
  EXPECT_EQ(gateway["ai_ready"], true);
  EXPECT_EQ(gateway["issues"].back(), "已启用 zelt-agent 网关模式（use_agent）");
}

TEST_F(ChatStatusRoutes, MetadataAnswersWithoutCredentialsAndTheAgentsOnlyNearby) {
  save([&](config::AiConfig& c) {
    c.api_profiles = {profile("p1", provider.url("/v1"))};
    c.task.remote_confirm_timeout_secs = 0;
  });
  const json meta = body_of(get("/api/chat/meta"));
  EXPECT_EQ(meta["reply_timeout_secs"], 180);
  EXPECT_EQ(meta["confirm_timeout_secs"], 0);
  EXPECT_EQ(meta["api_switch_mode"], "Auto");
  EXPECT_EQ(meta["plan_first_remote_prefix"], "?");
  EXPECT_EQ(meta["project_root"], nullptr);
  EXPECT_EQ(meta["api_profiles"], json::parse(R"([{"enabled":true,"id":"p1","model":"m-p1","name":"N-p1","usable":true}])"));
  EXPECT_EQ(meta["active_agent_id"], "assistant");
  EXPECT_FALSE(meta["agents"].empty());
  // The console's chat page draws its selectors before anyone has logged in: open routes.
  const auto outside = get("/api/chat/meta", {testing::kFromLan});
  EXPECT_EQ(outside.status, 200);
  EXPECT_EQ(body_of(outside), meta);

  // Every agent's system prompt is chat level: refused from outside, open to a loopback caller
  // while no token is set.
  EXPECT_EQ(get("/api/agents", {testing::kFromLan}).status, 401);
  const json agents = body_of(get("/api/agents"));
  EXPECT_EQ(agents, (json{{"agents", meta["agents"]}}));

  // The built-in persona of the named agent; an absent or blank name is "assistant".
  const json assistant = body_of(get("/api/agents/soul-default", {testing::kFromLan}));
  EXPECT_EQ(assistant["tone"], "Friendly");
  EXPECT_EQ(assistant["customized"], false);
  EXPECT_EQ(body_of(get("/api/agents/soul-default?agent=%20%20", {testing::kFromLan})), assistant);
  EXPECT_EQ(body_of(get("/api/agents/soul-default?agent=ops", {testing::kFromLan}))["tone"], "Technical");
  EXPECT_EQ(body_of(get("/api/agents/soul-default?agent=writer", {testing::kFromLan}))["tone"], "Balanced");
  EXPECT_EQ(get("/api/agents/soul-default?agent=a&agent=b", {testing::kFromLan}).status, 400);
}

// A refused port whose number holds no status code: the failure kinds match "402" or "401" anywhere
// in the error text, the address included.
std::string refused_port_without_status_code() {
  for (;;) {
    const std::string port = std::to_string(http::testing::closed_loopback_port());
    if (std::ranges::none_of(std::array{"401", "402", "403", "429"},
                             [&](const char* code) { return port.find(code) != std::string::npos; }))
      return port;
  }
}

TEST_F(ChatStatusRoutes, TheProfileTestClassifiesFailures) {
  save([&](config::AiConfig& c) {
    c.enabled = true;
    c.active_api_id = "p1";
    c.api_profiles = {profile("p1", provider.url("/v1")), profile("down", "http://127.0.0.1:" + refused_port_without_status_code() + "/v1"),
                      profile("off", provider.url("/v1"))};
    c.api_profiles[2].enabled = false;
  });
  provider.push(ScriptedResponse::json(401, R"({"error":{"message":"bad key"}})"));
  const json unauthorised = test_profile({{"api_id", "p1"}});
  EXPECT_EQ(unauthorised["ok"], false);
  EXPECT_EQ(unauthorised["kind"], "auth") << unauthorised;
  EXPECT_EQ(unauthorised["profile"]["host"], "127.0.0.1");

  provider.push(ScriptedResponse::json(402, R"({"error":{"message":"pay up"}})"));
  EXPECT_EQ(test_profile(json::object())["kind"], "payment");
  EXPECT_EQ(test_profile({{"api_id", "down"}})["kind"], "network");

  provider.push(ScriptedResponse::json(200, R"({"choices":[{"message":{"role":"assistant","content":"OK"}}],
      "usage":{"prompt_tokens":3,"completion_tokens":1,"total_tokens":4}})"));
  const json passed = test_profile({{"api_id", 7}});
  EXPECT_EQ(passed["ok"], true) << passed;
  EXPECT_EQ(passed["kind"], "ok");
  EXPECT_EQ(passed["usage"], json::parse(R"({"completion_tokens":1,"prompt_tokens":3,"total_tokens":4})"));

  const std::size_t asked = provider.requests().size();
  const json disabled = test_profile({{"api_id", "off"}});
  EXPECT_EQ(disabled["kind"], "config");
  EXPECT_EQ(disabled["profile"], json::parse(R"({"id":"off","model":"m-off","name":"N-off"})"));
  EXPECT_EQ(disabled["error"], "API「N-off」已禁用");
  const json missing = test_profile({{"api_id", "nope"}});
  EXPECT_EQ(missing, json::parse(R"({"error":"无可用 API 配置（请添加并启用 API Profile）",
      "issues":["无可用 API 配置（请添加并启用 API Profile）"],"kind":"config","ok":false})"));
  EXPECT_EQ(provider.requests().size(), asked);
}

}  // namespace
}  // namespace zelt::web_api
