// The console's chat through the real `zelt-agent serve`: a web chat job polled to its end, a
// message typed during a running turn reaching the model, a write held for the console's answer
// (allowed, declined, aborted or left unanswered), the request budget of one address, the chat
// status, metadata and profile test against a scripted model service on the loopback, the
// conversation side bar and the log tails.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using http::testing::ScriptedResponse;
using nlohmann::json;

const http::Header kFromLan{"Host", "192.168.1.20"};

class ConsoleChat : public Serve {
 protected:
  void SetUp() override {
    json profiles = json::array(
        {{{"id", "up"}, {"name", "Upstream"}, {"base_url", upstream.url("/v1")}, {"api_key", "sk-test"},
          {"model", "m-1"}, {"enabled", true}, {"priority", 0}},
         {{"id", "down"}, {"name", "Down"}, {"base_url", "http://127.0.0.1:" + std::to_string(free_loopback_port()) + "/v1"},
          {"api_key", "sk-test"}, {"model", "m-1"}, {"enabled", true}, {"priority", 0}},
         {{"id", "local"}, {"name", "Local"}, {"base_url", "http://127.0.0.1:9876/v1"}, {"api_key", ""},
          {"model", "m-2"}, {"enabled", true}, {"priority", 0}}});
    // A window the delegated requests fit in whatever the tools offered weigh (unknown models
    // get a small one).
    for (json& profile : profiles) profile["context_window_tokens"] = 200000;
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"enabled", "true"}, {"api_profiles", profiles.dump()}, {"active_api_id", "up"}, {"prompt_language", "en"},
             {"task.intent_classifier.mode", "off"}}) {
      const RunResult set = run({"config", "set", key, value});
      ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
    }
    base_ = "http://127.0.0.1:" + std::to_string(free_loopback_port());
    ASSERT_NO_FATAL_FAILURE(start({"--bind", base_.substr(7)}, base_));
  }
  std::expected<http::HttpResponse, http::TransportError> get_with(const std::string& path, http::Headers headers) const {
    return get(base_ + path, std::move(headers));
  }
  json get_json(const std::string& path) const { return body(get(base_ + path)); }
  json post(const std::string& path, const json& value) const { return body(post_json(base_ + path, value.dump())); }
  // A project folder the model's file writes may go to (after a confirmation); empty on failure.
  fs::path writable_project() {
    const fs::path project = data_dir().parent_path() / (data_dir().filename().string() + "-project");
    fs::create_directories(project);
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"project_root", fs::canonical(project).string()}, {"perm_file_write", "true"},
             {"perm_project_write", "true"}}) {
      const RunResult set = run({"config", "set", key, value});
      EXPECT_EQ(set.exit_code, 0) << key << ": " << set.err;
      if (set.exit_code != 0) return {};
    }
    return project;
  }
  // Polls the job until its status is `until`, "done" or "error".
  json poll_job(const std::string& id, std::string_view until = "done") const {
    json view;
    for (int i = 0; i < 800; ++i) {
      view = get_json("/api/chat/job?id=" + id);
      if (view["status"] == until || view["status"] == "done" || view["status"] == "error") break;
      ::poll(nullptr, 0, 25);
    }
    return view;
  }

  http::testing::ScriptedHttpServer upstream;
  std::string base_;
};

TEST_F(ConsoleChat, AWebChatIsAJobThatThePollFollowsToItsEnd) {
  upstream.push(http::testing::text_reply("Hello from the console"));
  const json started = post("/api/chat/web", {{"message", "hi"}});
  ASSERT_EQ(started["status"], "pending") << started;
  const std::string id = started["job_id"];
  const std::string conversation = started["conversation_id"];
  EXPECT_TRUE(id.starts_with("job-") && id.size() == 40) << id;
  EXPECT_TRUE(conversation.starts_with("web-") && conversation.size() == 40) << conversation;

  // The job runs a turn of the conversation's pooled session against the scripted model.
  json view;
  for (int i = 0; i < 400; ++i) {
    view = get_json("/api/chat/job?id=" + id);
    if (view["status"] != "pending") break;
    ::poll(nullptr, 0, 25);
  }
  EXPECT_EQ(view["status"], "done") << view;
  EXPECT_EQ(view["reply"], "[General Assistant] Hello from the console");
  EXPECT_EQ(view["conversation_id"], conversation);
  EXPECT_EQ(post("/api/chat/abort", {{"job_id", id}}), (json{{"ok", false}, {"error", "The task has already finished"}}));
  EXPECT_EQ(post("/api/chat/web", {{"message", " "}}), (json{{"reply", "Message is empty"}, {"conversation_id", ""}}));
  EXPECT_EQ(get_json("/api/chat/job?id=job-none"), (json{{"status", "error"}, {"error", "Job not found or expired"}}));

  ASSERT_EQ(run({"config", "set", "blocked_ips", "127."}).exit_code, 0);
  const auto blocked = post_json(base_ + "/api/chat/web", R"({"message":"hi"})");
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->status, 403);
  EXPECT_EQ(blocked->body, R"({"error":"IP is not in the allowlist"})");
}

// The poll shows the answer as it streams; the console's abort then ends the job with the
// interrupted text in place of the partial answer.
TEST_F(ConsoleChat, TheStreamShowsWhileTheTurnRunsAndAnAbortEndsItInterrupted) {
  auto gate = std::make_shared<http::testing::Gate>();
  upstream.push(ScriptedResponse::event_stream(
      {http::testing::Chunk{http::testing::data_line({{"choices", {{{"index", 0}, {"delta", {{"content", "Half an"}}}}}}})},
       http::testing::WaitFor{gate},
       http::testing::Chunk{http::testing::data_line({{"choices", {{{"index", 0}, {"delta", {{"content", "swer"}}}}}}})},
       http::testing::Chunk{http::testing::data_line(
           {{"choices", {{{"index", 0}, {"delta", json::object()}, {"finish_reason", "stop"}}}}})},
       http::testing::Chunk{"data: [DONE]\n\n"}}));
  const json started = post("/api/chat/web", {{"message", "tell me slowly"}});
  ASSERT_EQ(started["status"], "pending") << started;
  const std::string id = started["job_id"];
  json view;
  for (int i = 0; i < 800 && view["stream"] != "Half an"; ++i) {
    view = get_json("/api/chat/job?id=" + id);
    ::poll(nullptr, 0, 25);
  }
  EXPECT_EQ(view["stream"], "Half an") << view;
  EXPECT_EQ(post("/api/chat/abort", {{"job_id", id}}), (json{{"ok", true}, {"status", "aborting"}}));
  gate->open();
  view = poll_job(id);
  EXPECT_EQ(view["status"], "done") << view;
  EXPECT_EQ(view["reply"], "⏹ Conversation interrupted.");
}

TEST_F(ConsoleChat, AMessageTypedDuringARunningTurnReachesTheModelsNextRequest) {
  // The first answer waits until the second message is in; it asks for a tool, so the turn has a
  // next step, whose request must carry the message typed meanwhile.
  auto gate = std::make_shared<http::testing::Gate>();
  auto first = http::testing::tool_reply("call_r", "read_file", R"({"path":"a.txt"})");
  first.before_head.push_back(http::testing::WaitFor{gate});
  upstream.push(first);
  upstream.push(http::testing::text_reply("noted"));
  const json started = post("/api/chat/web", {{"message", "look at a.txt"}});
  ASSERT_EQ(started["status"], "pending") << started;
  const std::string id = started["job_id"];
  ASSERT_TRUE(upstream.wait_for_requests(1, std::chrono::seconds(20)));
  const json steering =
      post("/api/chat/web", {{"message", "also mention bananas"}, {"conversation_id", started["conversation_id"]}});
  EXPECT_EQ(steering["status"], "steering_accepted") << steering;
  EXPECT_EQ(steering["job_id"], id);
  gate->open();
  json view;
  for (int i = 0; i < 800; ++i) {
    view = get_json("/api/chat/job?id=" + id);
    if (view["status"] != "pending" && view["status"] != "running") break;
    ::poll(nullptr, 0, 25);
  }
  EXPECT_EQ(view["status"], "done") << view;
  const auto requests = upstream.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body.find("also mention bananas"), std::string::npos);
  EXPECT_NE(requests[1].body.find("also mention bananas"), std::string::npos) << requests[1].body;
}

// A write the model asks for waits in the job for the console's answer: "1" writes the file and
// the turn goes on to the model's reply, "2" ends the turn with the refusal.
TEST_F(ConsoleChat, AWriteWaitsForTheConsolesConfirmation) {
  const fs::path project = writable_project();
  ASSERT_FALSE(project.empty());
  const struct {
    const char* answer;
    bool written;
  } cases[] = {{"1", true}, {"2", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string file = std::string("console-") + c.answer + ".txt";
    upstream.push(http::testing::tool_reply("call_w", "write_file", json{{"path", file}, {"content", "hello"}}.dump()));
    upstream.push(http::testing::text_reply("written it"));
    const json started = post("/api/chat/web", {{"message", "write the note"}});
    ASSERT_EQ(started["status"], "pending") << started;
    const std::string id = started["job_id"];
    json view = poll_job(id, "needs_confirm");
    ASSERT_EQ(view["status"], "needs_confirm") << view;
    ASSERT_EQ(view["pending_tools"].size(), 1u) << view;
    EXPECT_EQ(view["pending_tools"][0]["name"], "write_file");
    EXPECT_EQ(post("/api/chat/confirm", {{"job_id", id}, {"command", c.answer}}),
              (json{{"ok", true}, {"status", "confirm_accepted"}}));
    view = poll_job(id);
    EXPECT_EQ(view["status"], "done") << view;
    EXPECT_EQ(fs::exists(project / file), c.written);
    if (c.written) {
      EXPECT_EQ(view["reply"], "[General Assistant] written it") << view;
    }
  }
}

// SIGINT while a web chat's shell command runs: the command may end, but the turn sends no further
// model request; the conversation is saved with the command's result, and serve exits.
TEST_F(ConsoleChat, AStopDuringAShellCallEndsTheTurnWithoutAnotherModelRequest) {
  const fs::path project = writable_project();
  ASSERT_FALSE(project.empty());
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"perm_system_shell", "true"}, {"task.terminal.backend", "local"}, {"task.terminal.os_sandbox", "off"}})
    ASSERT_EQ(run({"config", "set", key, value}).exit_code, 0) << key;
  upstream.push(http::testing::tool_reply("call_s", "run_shell_command",
                                          R"({"command":"echo started > started.txt; sleep 2; echo finished"})"));
  upstream.push(http::testing::text_reply("never asked for"));
  const json started = post("/api/chat/web", {{"message", "run it"}});
  ASSERT_EQ(started["status"], "pending") << started;
  const std::string id = started["job_id"];
  json view = poll_job(id, "needs_confirm");
  if (view["status"] == "needs_confirm") {
    EXPECT_EQ(post("/api/chat/confirm", {{"job_id", id}, {"command", "1"}}),
              (json{{"ok", true}, {"status", "confirm_accepted"}}));
  }
  ASSERT_TRUE(eventually([&] { return fs::exists(project / "started.txt"); })) << view;
  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("正在关闭"), std::string::npos) << out;
  EXPECT_EQ(upstream.requests().size(), 1u) << "a model request after the signal";
  // The saved conversation holds the command's call and its result.
  const std::string conversation = started["conversation_id"];
  const json saved = json::parse(read_all(data_dir() / "ai" / "conversations" / (conversation + ".json")), nullptr, false);
  ASSERT_FALSE(saved.is_discarded());
  bool result_kept = false;
  const std::function<void(const json&)> walk = [&](const json& v) {
    if (v.is_object() && v.value("role", "") == "tool" && v.value("tool_call_id", "") == "call_s") result_kept = true;
    if (v.is_structured())
      for (const json& child : v) walk(child);
  };
  walk(saved);
  EXPECT_TRUE(result_kept) << saved.dump().substr(0, 2000);
}

// A write that waits ends the turn without the write when the console aborts it, and when nobody
// answers within remote_confirm_timeout_secs.
TEST_F(ConsoleChat, AnAbortOrNoAnswerEndsTheWaitingWrite) {
  const fs::path project = writable_project();
  ASSERT_FALSE(project.empty());
  upstream.push(http::testing::tool_reply("call_a", "write_file", R"({"path":"aborted.txt","content":"x"})"));
  json started = post("/api/chat/web", {{"message", "write it"}});
  std::string id = started["job_id"];
  json view = poll_job(id, "needs_confirm");
  ASSERT_EQ(view["status"], "needs_confirm") << view;
  EXPECT_EQ(post("/api/chat/abort", {{"job_id", id}}), (json{{"ok", true}, {"status", "aborting"}}));
  view = poll_job(id);
  EXPECT_EQ(view["status"], "done") << view;
  EXPECT_EQ(view["reply"], "⏹ Conversation interrupted.");
  EXPECT_FALSE(fs::exists(project / "aborted.txt"));

  ASSERT_EQ(run({"config", "set", "task.remote_confirm_timeout_secs", "2"}).exit_code, 0);
  upstream.push(http::testing::tool_reply("call_t", "write_file", R"({"path":"late.txt","content":"x"})"));
  started = post("/api/chat/web", {{"message", "write another"}, {"conversation_id", started["conversation_id"]}});
  id = started["job_id"];
  view = poll_job(id);
  EXPECT_EQ(view["status"], "done") << view;
  EXPECT_EQ(view["reply"],
            "⏱ Tool confirmation timed out (2s); the conversation is paused. Send a new message to continue.");
  EXPECT_FALSE(fs::exists(project / "late.txt"));
}

// `remote_web_reply_title` on: the reply names the conversation's title beside the agent's name;
// off again: the agent's name alone.
TEST_F(ConsoleChat, TheTitleSwitchNamesTheConversationInTheReply) {
  ASSERT_EQ(run({"config", "set", "remote_web_reply_title", "true"}).exit_code, 0);
  upstream.push(http::testing::text_reply("titled"));
  const json started = post("/api/chat/web", {{"message", "hi"}});
  json view = poll_job(started["job_id"]);
  EXPECT_EQ(view["status"], "done") << view;
  EXPECT_EQ(view["reply"], "[General Assistant · Web 对话] titled") << view;

  ASSERT_EQ(run({"config", "set", "remote_web_reply_title", "false"}).exit_code, 0);
  upstream.push(http::testing::text_reply("plain"));
  const json next = post("/api/chat/web", {{"message", "again"}, {"conversation_id", started["conversation_id"]}});
  view = poll_job(next["job_id"]);
  EXPECT_EQ(view["status"], "done") << view;
  EXPECT_EQ(view["reply"], "[General Assistant] plain") << view;
}

// A sub-agent's whole (not streamed) completion answering `text`.
ScriptedResponse console_sub_agent_answer(const std::string& text) {
  return ScriptedResponse::json(
      200, json{{"choices",
                 {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}, {"finish_reason", "stop"}}}},
                {"usage", {{"prompt_tokens", 20}, {"completion_tokens", 9}, {"total_tokens", 29}}}}
               .dump());
}

// With parallel delegation on (the default) a web chat's turn does not wait inside the model's
// steps for the sub-agent it delegated to: the job drives the delegation. The delegate call,
// confirmed in the console as every remote delegate call is, registers it, and it runs before the
// model goes on, whose next request carries the sub-agent's reply, once: the reply of that
// request is the job's.
TEST_F(ConsoleChat, AWebChatDrivesTheDelegationItsTurnLeft) {
  const json allowing = post("/api/chat/web", {{"message", "/delegate allow"}});
  ASSERT_EQ(poll_job(allowing["job_id"])["status"], "done");
  const json conversation = allowing["conversation_id"];

  upstream.push(http::testing::tool_reply(
      "call_d", "delegate", R"({"action":"delegate","agent_id":"coder","task":"explain what port 8080 is for"})"));
  upstream.push_for("Delegation Guard", console_sub_agent_answer("8080 is the local dev server port."));
  upstream.push(http::testing::text_reply("coder says: 8080 is the dev server's port."));
  upstream.push(http::testing::text_reply("there should be no such request"));
  const json started =
      post("/api/chat/web", {{"message", "ask a sub-agent about port 8080"}, {"conversation_id", conversation}});
  const std::string id = started["job_id"];
  json view = poll_job(id, "needs_confirm");
  ASSERT_EQ(view["status"], "needs_confirm") << view;
  EXPECT_EQ(view["pending_tools"][0]["name"], "delegate") << view;
  EXPECT_EQ(post("/api/chat/confirm", {{"job_id", id}, {"command", "1"}}),
            (json{{"ok", true}, {"status", "confirm_accepted"}}));
  view = poll_job(id);
  EXPECT_EQ(view["status"], "done") << view;
  EXPECT_EQ(view["reply"], "[General Assistant] coder says: 8080 is the dev server's port.") << view;
  const auto requests = upstream.requests();
  ASSERT_EQ(requests.size(), 3u) << view;
  EXPECT_NE(requests[1].body.find("explain what port 8080 is for"), std::string::npos) << requests[1].body;
  EXPECT_NE(requests[2].body.find("8080 is the local dev server port."), std::string::npos) << requests[2].body;
}

TEST_F(ConsoleChat, TheSixtyFirstChatOfAMinuteFromOneAddressIsRefused) {
  // Blank messages start no job, but every request counts against the runtime's budget.
  for (int i = 0; i < 60; ++i) {
    const auto answered = post_json(base_ + "/api/chat/web", R"({"message":" "})");
    ASSERT_TRUE(answered);
    ASSERT_EQ(answered->status, 200) << i << ": " << answered->body;
  }
  const auto refused = post_json(base_ + "/api/chat/web", R"({"message":"hi"})");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 429);
  EXPECT_EQ(refused->body, R"({"error":"Too many requests; please try again later"})");
  EXPECT_EQ(get_json("/api/chat/status")["jobs"]["active"], 0) << "a refused chat starts no job";
}

TEST_F(ConsoleChat, StatusMetadataAndTheProfileTest) {
  const json status = get_json("/api/chat/status");
  EXPECT_EQ(status["ai_enabled"], true);
  EXPECT_EQ(status["ai_ready"], true);
  EXPECT_EQ(status["profile"], json::parse(R"({"enabled":true,"host":"127.0.0.1","id":"up","model":"m-1",
      "name":"Upstream","usable":true})"));
  EXPECT_EQ(status["jobs"], (json{{"active", 0}, {"jobs", json::array()}}));
  const json local = get_json("/api/chat/status?api_id=local");
  EXPECT_EQ(local["profile"]["usable"], true);
  EXPECT_EQ(local["issues"], json::array({"API Key 未配置"}));

  const json meta = get_json("/api/chat/meta");
  EXPECT_EQ(meta["reply_timeout_secs"], 180);
  EXPECT_EQ(meta["active_api_id"], "up");
  EXPECT_EQ(meta["api_profiles"].size(), 3u);
  // The metadata route checks no access: it answers every caller that reaches the server.
  EXPECT_EQ(get_with("/api/chat/meta", {kFromLan})->status, 200);

  upstream.push(ScriptedResponse::json(401, R"({"error":{"message":"invalid key"}})"));
  const json unauthorised = post("/api/chat/test", json::object());
  EXPECT_EQ(unauthorised["kind"], "auth") << unauthorised;
  EXPECT_EQ(unauthorised["profile"]["host"], "127.0.0.1");
  upstream.push(ScriptedResponse::json(402, R"({"error":{"message":"no money"}})"));
  EXPECT_EQ(post("/api/chat/test", {{"api_id", "up"}})["kind"], "payment");
  const json down = post("/api/chat/test", {{"api_id", "down"}});
  EXPECT_EQ(down["kind"], "network") << down;
  upstream.push(ScriptedResponse::json(200, R"({"choices":[{"message":{"role":"assistant","content":"OK"}}],
      "usage":{"prompt_tokens":3,"completion_tokens":1,"total_tokens":4}})"));
  const json passed = post("/api/chat/test", {{"api_id", "up"}});
  EXPECT_EQ(passed["ok"], true) << passed;
  EXPECT_EQ(passed["usage"]["total_tokens"], 4);
}

TEST_F(ConsoleChat, ConversationsAndLogTails) {
  const json made = post("/api/conversation/new", {{"agent", "assistant"}, {"title", "First"}});
  ASSERT_TRUE(made.contains("id")) << made;
  const json listed = get_json("/api/conversations");
  ASSERT_EQ(listed["conversations"].size(), 1u) << listed;
  EXPECT_EQ(listed["conversations"][0]["id"], made["id"]);
  EXPECT_EQ(listed["conversations"][0]["current"], true);
  EXPECT_EQ(listed["conversations"][0]["channel"], "本机");
  EXPECT_EQ(get_json("/api/conversation?id=" + made["id"].get<std::string>())["title"], "First");
  EXPECT_EQ(get_json("/api/conversation?id=..%2Fx"), (json{{"messages", json::array()}, {"error", "话题不存在"}}));
  EXPECT_EQ(post("/api/conversation/delete", json::object()), (json{{"ok", false}, {"error", "缺少 id"}}));
  EXPECT_EQ(post("/api/conversation/delete", {{"id", made["id"]}})["ok"], true);
  EXPECT_TRUE(get_json("/api/conversations")["conversations"].empty());

  const json app = get_json("/api/logs/app?tail=3");
  EXPECT_EQ(app["path"], (data_dir() / "logs" / "zelt-agent.log").string());
  EXPECT_LE(app["lines"].size(), 3u);
  for (const auto& line : app["lines"]) EXPECT_FALSE(line.get<std::string>().empty());
  EXPECT_EQ(get(base_ + "/api/logs/chat?tail=abc")->status, 400);
  const auto refused = get_with("/api/logs/app", {kFromLan});
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->body, R"({"error":"unauthorized"})");
}

}  // namespace
}  // namespace zelt::testing
