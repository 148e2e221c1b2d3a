#include "agent/panel/app/workers/chat_job_worker.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/core/app_preferences.hpp"
#include "agent/panel/app/panel_settings.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::panel {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;
namespace ev = chat_event;

AgentClient client_for(const ScriptedHttpServer& server) {
  PanelSettings settings;
  settings.agent_port = server.port();
  settings.admin_token = "admin-secret";
  return agent_client_from_settings(settings);
}

// Every event until the worker closed the channel.
std::vector<ChatEvent> drain(ChatEventChannel& events) {
  std::vector<ChatEvent> taken;
  while (auto event = events.try_receive()) taken.push_back(std::move(*event));
  EXPECT_TRUE(events.is_closed()) << "the worker left its channel open";
  return taken;
}

constexpr ChatPolling kQuick{std::chrono::milliseconds(1), 21600};

// One row per job history: the replies the agent gives to the polls, in order, and the events the
// worker must send for them. The resumed worker knows no conversation.
TEST(ChatJobWorker, TurnsTheJobRepliesIntoEvents) {
  const json tools = json::array({{{"name", "write_file"}, {"summary", "a.txt"}},
                                  {{"name", "no_summary"}},
                                  {{"name", "numeric"}, {"summary", 5}},
                                  {{"summary", "nameless"}}});
  const struct {
    const char* name;
    std::vector<json> replies;
    std::vector<ChatEvent> events;
    StreamPosition from{};
    ChatPolling polling = kQuick;
  } cases[] = {
      {"done at the first poll", {{{"status", "done"}, {"reply", "hi"}}}, {ev::Done{"hi", ""}}},
      {"done naming a conversation",
       {{{"status", "done"}, {"reply", "hi"}, {"conversation_id", "c1"}}},
       {ev::ConversationChanged{"c1"}, ev::Done{"hi", "c1"}}},
      {"a later conversation is announced once",
       {{{"status", "pending"}, {"conversation_id", "c1"}},
        {{"status", "pending"}, {"conversation_id", "c1"}},
        {{"status", "done"}, {"conversation_id", "c2"}}},
       {ev::ConversationChanged{"c1"}, ev::ConversationChanged{"c2"}, ev::Done{"", "c2"}}},
      {"a stream with progress never gives progress, and no delta while it does not grow",
       {{{"status", "pending"}, {"stream", "He"}, {"progress", "p"}},
        {{"status", "pending"}, {"stream", "He"}, {"progress", "p"}},
        {{"status", "pending"}, {"stream", "Hello"}},
        {{"status", "done"}, {"reply", "Hello"}}},
       {ev::Delta{"He"}, ev::Delta{"llo"}, ev::Done{"Hello", ""}}},
      {"progress alone on every poll",
       {{{"status", "pending"}, {"progress", "p"}}, {{"status", "pending"}, {"progress", "p"}}, {{"status", "done"}}},
       {ev::Progress{"p"}, ev::Progress{"p"}, ev::Done{"", ""}}},
      {"an epoch rise starts a message with the whole text",
       {{{"status", "pending"}, {"stream", "one"}, {"stream_epoch", 0}},
        {{"status", "pending"}, {"stream", ""}, {"stream_epoch", 1}},
        {{"status", "pending"}, {"stream", "two"}, {"stream_epoch", 2}},
        {{"status", "pending"}, {"stream", "two!"}, {"stream_epoch", 2}},
        {{"status", "done"}}},
       {ev::Delta{"one"}, ev::NewMessage{}, ev::Delta{"two"}, ev::Delta{"!"}, ev::Done{"", ""}}},
      {"a round that ends empty before the job is done starts no message",
       {{{"status", "pending"}, {"stream", "all of it"}, {"stream_epoch", 1}},
        {{"status", "pending"}, {"stream", ""}, {"stream_epoch", 2}},
        {{"status", "done"}, {"reply", "[General Assistant] all of it"}}},
       {ev::NewMessage{}, ev::Delta{"all of it"}, ev::Done{"[General Assistant] all of it", ""}}},
      {"a stream that stops extending what was sent is a reset",
       {{{"status", "pending"}, {"stream", "你好"}}, {{"status", "pending"}, {"stream", "你们好"}}, {{"status", "done"}}},
       {ev::Delta{"你好"}, ev::NewMessage{}, ev::Delta{"你们好"}, ev::Done{"", ""}}},
      {"a resumed worker goes on from where the waiting one stood",
       {{{"status", "pending"}, {"stream", "before"}, {"stream_epoch", 2}},
        {{"status", "pending"}, {"stream", "before, after"}, {"stream_epoch", 2}},
        {{"status", "done"}}},
       {ev::Delta{", after"}, ev::Done{"", ""}},
       StreamPosition{2, "before"}},
      {"needs_confirm without progress",
       {{{"status", "needs_confirm"}, {"pending_tools", tools}, {"stream", "ab"}}},
       {ev::NeedsConfirm{"job 1", "⚠️ 等待确认", {{"write_file", "a.txt"}, {"numeric", ""}}, {}}}},
      {"needs_confirm with an empty progress, where the stream stood",
       {{{"status", "pending"}, {"stream", "ab"}, {"stream_epoch", 1}},
        {{"status", "needs_confirm"}, {"progress", ""}}},
       {ev::NewMessage{}, ev::Delta{"ab"}, ev::NeedsConfirm{"job 1", "", {}, StreamPosition{1, "ab", false}}}},
      {"a resumed worker after a new step announces the message with its text",
       {{{"status", "pending"}, {"stream", "ab"}, {"stream_epoch", 1}},
        {{"status", "pending"}, {"stream", ""}, {"stream_epoch", 2}},
        {{"status", "pending"}, {"stream", "after"}, {"stream_epoch", 2}},
        {{"status", "done"}}},
       {ev::NewMessage{}, ev::Delta{"after"}, ev::Done{"", ""}},
       StreamPosition{1, "ab"}},
      {"error without error", {{{"status", "error"}}}, {ev::Failed{"处理失败"}}},
      {"error with its text", {{{"status", "error"}, {"error", ""}}}, {ev::Failed{""}}},
      {"no status", {{{"reply", "x"}}}, {ev::Failed{"处理失败"}}},
      {"another status", {{{"status", "weird"}, {"error", "bad"}}}, {ev::Failed{"bad"}}},
      {"the poll limit",
       {{{"status", "pending"}}, {{"status", "pending"}}, {{"status", "pending"}}},
       {ev::Failed{"对话超时"}},
       {},
       ChatPolling{std::chrono::milliseconds(1), 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer agent;
    for (const json& reply : c.replies) agent.push(ScriptedResponse::json(200, reply.dump()));
    auto events = std::make_shared<ChatEventChannel>();
    chat_resume_worker("job 1", c.from, client_for(agent), events, c.polling);
    EXPECT_EQ(drain(*events), c.events);
    // No poll after the last event.
    const auto requests = agent.requests();
    ASSERT_EQ(requests.size(), c.replies.size());
    EXPECT_EQ(requests.front().target, "/api/chat/job?id=job%201");
    EXPECT_EQ(requests.front().header("X-Auth"), "admin-secret");
  }
}

TEST(ChatJobWorker, AFailedPollEndsAtOnce) {
  ScriptedHttpServer agent;
  agent.push(ScriptedResponse::json(200, R"({"status":"pending","progress":"p"})"));
  agent.push(ScriptedResponse::text(502, "<html>bad gateway</html>"));
  agent.push(ScriptedResponse::json(200, R"({"status":"done"})"));
  auto events = std::make_shared<ChatEventChannel>();
  chat_resume_worker("j", {}, client_for(agent), events, kQuick);
  const auto got = drain(*events);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], ChatEvent(ev::Progress{"p"}));
  ASSERT_TRUE(std::holds_alternative<ev::Failed>(got[1]));
  EXPECT_FALSE(std::get<ev::Failed>(got[1]).text.empty());
  EXPECT_EQ(agent.requests().size(), 2u);
}

TEST(ChatSubmitWorker, SubmitsTheMessageAndPollsItsJob) {
  ScriptedHttpServer agent;
  agent.push(ScriptedResponse::json(200, R"({"status":"ok"})"));
  agent.push(ScriptedResponse::json(200, R"({"job_id":"job-7","conversation_id":"web-1","status":"pending"})"));
  // The conversation the submission gave is known: the same id in the poll is not announced.
  agent.push(ScriptedResponse::json(200, R"({"status":"done","reply":"hello back","conversation_id":"web-1"})"));
  auto events = std::make_shared<ChatEventChannel>();
  chat_submit_worker({"hello", "coder", "", "api_2", true}, client_for(agent), events, kQuick);
  EXPECT_EQ(drain(*events), (std::vector<ChatEvent>{ev::Done{"hello back", "web-1"}}));
  const auto requests = agent.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/health");
  EXPECT_FALSE(requests[0].header("X-Auth").has_value());
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/api/chat/web");
  EXPECT_EQ(requests[1].header("X-Auth"), "admin-secret");
  EXPECT_EQ(json::parse(requests[1].body),
            (json{{"message", "hello"}, {"agent", "coder"}, {"conversation_id", ""}, {"plan_first", true},
                  {"api_id", "api_2"}}));
  EXPECT_EQ(requests[2].target, "/api/chat/job?id=job-7");
}

TEST(ChatSubmitWorker, FailuresBeforeTheJob) {
  const struct {
    const char* name;
    std::vector<ScriptedResponse> replies;
    core::Locale locale;
    std::string text;
  } cases[] = {
      {"the agent does not answer",
       {ScriptedResponse::json(503, "{}")},
       core::Locale::EnUs,
       localized_text(true, "agent-Workers-cannot-connect-to-zelt-agent-ensure-serve-is-running")},
      {"in the stored language",
       {ScriptedResponse::json(503, "{}")},
       core::Locale::ZhCn,
       localized_text(false, "agent-Workers-cannot-connect-to-zelt-agent-ensure-serve-is-running")},
      {"the agent's refusal",
       {ScriptedResponse::json(200, "{}"), ScriptedResponse::json(429, R"({"error":"slow down"})")},
       core::Locale::EnUs,
       "slow down"},
      {"a reply without a job",
       {ScriptedResponse::json(200, "{}"), ScriptedResponse::json(200, R"({"reply":"Message is empty"})")},
       core::Locale::EnUs,
       localized_text(true, "zelt-agent-panel-http-no-job-id")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::AppPreferences preferences;
    preferences.locale = c.locale;
    ASSERT_TRUE(core::save_app_preferences(preferences));
    ScriptedHttpServer agent;
    for (const auto& reply : c.replies) agent.push(reply);
    auto events = std::make_shared<ChatEventChannel>();
    chat_submit_worker({"hello", "assistant", "", "", false}, client_for(agent), events, kQuick);
    EXPECT_EQ(drain(*events), (std::vector<ChatEvent>{ev::Failed{c.text}}));
    // Nothing is submitted to an agent that does not answer, and no job is polled without an id.
    EXPECT_EQ(agent.requests().size(), c.replies.size());
  }
  EXPECT_NE(localized_text(true, "agent-Workers-cannot-connect-to-zelt-agent-ensure-serve-is-running"),
            localized_text(false, "agent-Workers-cannot-connect-to-zelt-agent-ensure-serve-is-running"));
}

}  // namespace
}  // namespace zelt::panel
