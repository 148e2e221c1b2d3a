#include "agent/panel/pages/chat/chat_page.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/testing/headless_ui.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;
using testing::HeadlessUi;
namespace ev = chat_event;

// The Chat page in headless frames against a scripted agent whose routes answer by path.
class ChatPage : public ::testing::Test {
 protected:
  ChatPage() {
    agent_.answer_target("/api/chat/meta", ScriptedResponse::json(200, R"({"streaming_enabled":true})"));
    agent_.answer_target("/api/conversations", ScriptedResponse::json(200, R"({"conversations":[]})"));
    PanelSettings settings;
    settings.agent_port = agent_.port();
    settings.admin_token = "tok";
    app_.client = agent_client_from_settings(settings);
    app_.chat.polling.interval = std::chrono::milliseconds(1);
  }
  HeadlessUi::Draw drawer() {
    return [this] {
      apply_chat_worker_events(app_);
      draw_chat_page(app_);
    };
  }
  void frame() { ui_.frame(drawer()); }
  // Two frames: the message list takes the height of what it held in the frame before, so the rows
  // under it come to rest in the second.
  void settle() {
    frame();
    frame();
  }
  bool click(std::string_view id) { return ui_.click(id, drawer()); }
  std::string text(std::string_view key) { return localized_text(true, key); }
  // The requests to `path` so far.
  std::vector<http::testing::RecordedRequest> requests_to(std::string_view path) {
    std::vector<http::testing::RecordedRequest> found;
    for (auto& r : agent_.requests())
      if (r.target.starts_with(path)) found.push_back(std::move(r));
    return found;
  }
  // Frames until the running job is over (bounded).
  bool frames_until_idle() {
    for (int i = 0; i < 4000; ++i) {
      frame();
      if (!app_.chat.chat_busy) return true;
      agent_.wait_for_requests(agent_.requests().size() + 1, std::chrono::milliseconds(2));
    }
    return false;
  }
  // A job waiting for the confirmation of one write.
  void awaiting(const std::string& job) {
    app_.chat.chat_job_id = job;
    app_.chat.awaiting_confirmation = true;
    app_.chat.pending_tools = {{"write_file", "a.txt"}};
  }
  void events(std::vector<ChatEvent> sent) {
    auto channel = app_.chat.new_receiver();
    for (auto& e : sent) channel->send(std::move(e));
    apply_chat_worker_events(app_);
  }

  ScriptedHttpServer agent_;
  PanelApp app_;
  HeadlessUi ui_;
};

// The worker's events on the page's state, with the mends: a new message on the empty reply line
// that Send (or a confirmation) left starts no second one, and the final reply is not added to a
// streamed one.
TEST_F(ChatPage, WorkerEventsFillTheConversation) {
  const struct {
    const char* name;
    std::vector<ChatLine> before;
    std::vector<ChatEvent> events;
    std::vector<ChatLine> after;
    std::string status;
  } cases[] = {
      {"stream into the reply line, which the final reply completes",
       {{"user", "hi"}, {"ai", ""}},
       {ev::NewMessage{}, ev::Delta{"Hel"}, ev::Delta{"lo"}, ev::Done{"[General Assistant] Hello there", "c1"}},
       {{"user", "hi"}, {"ai", "[General Assistant] Hello there"}},
       ""},
      {"a final reply that does not hold the streamed text leaves it",
       {{"user", "hi"}, {"ai", ""}},
       {ev::Delta{"Half"}, ev::Done{"⏹ Conversation interrupted.", "c1"}},
       {{"user", "hi"}, {"ai", "Half"}},
       ""},
      {"an unstreamed reply fills the empty line",
       {{"user", "hi"}, {"ai", ""}},
       {ev::Progress{"thinking"}, ev::Done{"Hello", "c1"}},
       {{"user", "hi"}, {"ai", "Hello"}},
       ""},
      {"a second message of the job starts a line",
       {{"user", "hi"}, {"ai", "one"}},
       {ev::NewMessage{}, ev::Delta{"two"}},
       {{"user", "hi"}, {"ai", "one"}, {"ai", "two"}},
       ""},
      {"a delta with no reply line is dropped",
       {{"user", "hi"}},
       {ev::Delta{"lost"}, ev::Progress{"p"}},
       {{"user", "hi"}},
       "p"},
      {"a failure", {{"user", "hi"}, {"ai", ""}}, {ev::Failed{"处理失败"}}, {{"user", "hi"}, {"ai", ""}, {"error", "处理失败"}}, ""},
      {"a confirmation request",
       {{"user", "hi"}, {"ai", "Let me write"}},
       {ev::NeedsConfirm{"job-1", "⚠️ 等待确认", {{"write_file", "a.txt"}, {"run_shell_command", ""}}, {3, "Let me write"}}},
       {{"user", "hi"}, {"ai", "Let me write"}, {"system", "⚠️ 等待确认\n🔧 write_file · a.txt\n🔧 run_shell_command · \n"}},
       "请选择下方按钮或输入 1/2/3 确认"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.chat = ChatPageState{};
    app_.chat.chat_messages = c.before;
    app_.chat.chat_busy = true;
    events(c.events);
    EXPECT_EQ(app_.chat.chat_messages, c.after);
    EXPECT_EQ(app_.chat.chat_status, c.status);
  }
  // The confirmation keeps the job and where its stream stood; the worker's events end there.
  EXPECT_EQ(app_.chat.chat_job_id, "job-1");
  EXPECT_TRUE(app_.chat.awaiting_confirmation);
  EXPECT_FALSE(app_.chat.chat_busy);
  EXPECT_EQ(app_.chat.pending_tools.size(), 2u);
  EXPECT_EQ(app_.chat.resume_position, (StreamPosition{3, "Let me write"}));
  EXPECT_FALSE(app_.chat.chat_receiver);
}

TEST_F(ChatPage, ConversationsAndTheNewestWorker) {
  // A first message's conversation, named by a resumed job, is taken over without a notice.
  events({ev::ConversationChanged{"c1"}});
  EXPECT_EQ(app_.chat.current_conversation_id, "c1");
  EXPECT_EQ(app_.chat.chat_status, "");
  events({ev::ConversationChanged{"c1"}, ev::ConversationChanged{""}});
  EXPECT_EQ(app_.chat.chat_status, "");
  events({ev::ConversationChanged{"c2"}});
  EXPECT_EQ(app_.chat.current_conversation_id, "c2");
  EXPECT_EQ(app_.chat.chat_status, "已授权，任务在新话题继续");

  // A Done reloads the topics; one naming no conversation keeps the open one.
  const auto before = requests_to("/api/conversations?agent=assistant").size();
  app_.chat.chat_busy = true;
  events({ev::Done{"r", ""}});
  EXPECT_EQ(app_.chat.current_conversation_id, "c2");
  EXPECT_FALSE(app_.chat.chat_busy);
  EXPECT_EQ(requests_to("/api/conversations?agent=assistant").size(), before + 1);

  // Only the newest receiver's events apply: the old worker's channel is closed.
  auto old_worker = app_.chat.new_receiver();
  auto new_worker = app_.chat.new_receiver();
  EXPECT_FALSE(old_worker->send(ev::Failed{"old"}));
  new_worker->send(ev::Progress{"new"});
  apply_chat_worker_events(app_);
  EXPECT_EQ(app_.chat.chat_status, "new");
  EXPECT_TRUE(app_.chat.chat_receiver);
}

// The top bar's choices with what the agent lists: profile labels, the raw ids that name nothing,
// topic labels, and a stored conversation's roles.
TEST_F(ChatPage, TopBarChoicesAndStoredTopics) {
  agent_.push_for_target("/api/chat/meta", ScriptedResponse::json(200, json{
      {"api_profiles", {{{"id", "p1"}, {"name", "Main"}, {"model", "m-1"}}, {{"id", "p2"}, {"name", "Bare"}},
                        {{"id", "off"}, {"name", "Off"}, {"enabled", false}}}},
      {"active_api_id", "gone"}}.dump()));
  agent_.push_for_target("/api/conversations", ScriptedResponse::json(200, json{{"conversations", {
      {{"id", "t1"}, {"title", "Plans"}, {"current", true}, {"channel", "web"}},
      {{"id", "t2"}, {"title", "Bare"}},
      {{"id", "t3"}}}}}.dump()));
  agent_.answer_target("/api/conversation?id=t2", ScriptedResponse::json(200, json{{"messages", {
      {{"content", "no role"}}, {{"role", "user"}, {"content", "mine"}}, {{"role", "tool"}, {"content", 4}}}}}.dump()));
  frame();
  // No agent list: the raw id.
  EXPECT_EQ(ui_.find("agent")->label, "assistant");
  EXPECT_EQ(ui_.find("chat_api")->label, "gone");
  ASSERT_TRUE(click("chat_api"));
  EXPECT_EQ(ui_.find("chat_api_1")->label, "Main · m-1");
  EXPECT_EQ(ui_.find("chat_api_2")->label, "Bare");
  EXPECT_EQ(ui_.find("chat_api_3"), nullptr);
  ASSERT_TRUE(click("chat_api_0"));
  EXPECT_EQ(app_.chat.active_api_id, "");
  frame();
  EXPECT_EQ(ui_.find("chat_api")->label, text("zelt-agent-panel-api-default"));

  EXPECT_EQ(ui_.find("conv")->label, text("zelt-agent-panel-new-topic-plus"));
  ASSERT_TRUE(click("refresh_topics"));
  ASSERT_TRUE(click("conv"));
  EXPECT_EQ(ui_.find("conv_1")->label, "★ [web] Plans");
  EXPECT_EQ(ui_.find("conv_2")->label, "[] Bare");
  EXPECT_EQ(ui_.find("conv_3"), nullptr);
  ASSERT_TRUE(click("conv_2"));
  EXPECT_EQ(app_.chat.current_conversation_id, "t2");
  EXPECT_EQ(app_.chat.chat_messages,
            (std::vector<ChatLine>{{"ai", "no role"}, {"user", "mine"}, {"tool", ""}}));
  frame();
  std::vector<std::pair<std::string, std::string>> tags;
  for (const DumpItem& item : ui_.dump().items())
    if (item.label == "AI" || item.label == text("zelt-agent-panel-you") || item.label == "!") tags.emplace_back(item.label, item.state);
  EXPECT_EQ(tags, (std::vector<std::pair<std::string, std::string>>{
                      {"AI", "#64C878"}, {text("zelt-agent-panel-you"), "#78AAFF"}, {"!", "#E94560"}}));
  // A topic id that is not listed shows as the current topic; the new-topic entry empties it all.
  app_.chat.current_conversation_id = "elsewhere";
  frame();
  EXPECT_EQ(ui_.find("conv")->label, text("zelt-agent-panel-current-topic"));
  ASSERT_TRUE(click("conv"));
  ASSERT_TRUE(click("conv_0"));
  EXPECT_EQ(app_.chat.current_conversation_id, "");
  EXPECT_TRUE(app_.chat.chat_messages.empty());
}

TEST_F(ChatPage, SettingsSavesAndTheirFailures) {
  agent_.answer_target("/api/config", ScriptedResponse::json(200, R"({"ok":false,"error":"read-only"})"));
  frame();
  ASSERT_TRUE(app_.chat.streaming_enabled);
  ASSERT_TRUE(click("chat_streaming"));
  EXPECT_EQ(app_.chat.chat_status, "流式设置保存失败: read-only");
  EXPECT_FALSE(app_.chat.streaming_enabled);  // the box keeps the user's value
  ASSERT_TRUE(click("chat_plan"));
  EXPECT_EQ(app_.chat.chat_status, "计划模式保存失败: read-only");
  EXPECT_TRUE(app_.chat.plan_first_enabled);
  ASSERT_TRUE(ui_.type_into("chat_project", "   ", drawer()));
  ASSERT_TRUE(click("save_project"));
  EXPECT_EQ(app_.chat.chat_status, "保存失败: read-only");
  const auto saves = requests_to("/api/config");
  ASSERT_EQ(saves.size(), 3u);
  EXPECT_EQ(json::parse(saves[0].body), json({{"streaming_enabled", false}}));
  EXPECT_EQ(json::parse(saves[1].body), json({{"plan_first_enabled", true}}));
  EXPECT_EQ(json::parse(saves[2].body), json({{"project_root", nullptr}}));
  EXPECT_EQ(saves[2].header("X-Auth"), "tok");
}

// Typed replies while a job waits: a reply word goes as its command (and as the user's line), any
// other text only names the accepted forms.
TEST_F(ChatPage, TypedConfirmations) {
  agent_.answer_target("/api/chat/confirm", ScriptedResponse::json(200, R"({"ok":true,"status":"confirm_accepted"})"));
  // The resumed job ends at once.
  agent_.answer_target("/api/chat/job", ScriptedResponse::json(200, R"({"status":"done","reply":"ok then"})"));
  const struct {
    const char* typed;
    const char* command;  // nullptr: nothing sent
  } cases[] = {{"1", "1"}, {"yes", "1"}, {"7", "trust all"}, {" 全部信任 ", "trust all"}, {"hello", nullptr}};
  frame();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto sent_before = requests_to("/api/chat/confirm").size();
    app_.chat.chat_messages = {{"system", "⚠️ 等待确认\n"}};
    awaiting("job-9");
    settle();
    ASSERT_TRUE(ui_.type_into("chat_input", c.typed, drawer(), false, false));
    ui_.press_enter(drawer());
    const auto sent = requests_to("/api/chat/confirm");
    if (c.command == nullptr) {
      EXPECT_EQ(sent.size(), sent_before);
      EXPECT_EQ(app_.chat.chat_status, "当前有待确认操作，请回复 1/2/3、允许/拒绝/全部信任，或 allow/reject/trust all");
      EXPECT_EQ(app_.chat.chat_input, c.typed);
      EXPECT_TRUE(app_.chat.awaiting_confirmation);
      continue;
    }
    ASSERT_EQ(sent.size(), sent_before + 1);
    EXPECT_EQ(json::parse(sent.back().body), json({{"job_id", "job-9"}, {"command", c.command}}));
    EXPECT_EQ(app_.chat.chat_input, "");
    ASSERT_TRUE(frames_until_idle());
    EXPECT_EQ(app_.chat.chat_messages,
              (std::vector<ChatLine>{{"system", "⚠️ 等待确认\n"}, {"user", base::trimmed_unicode_space(c.typed)}, {"ai", "ok then"}}));
  }
}

TEST_F(ChatPage, ConfirmationButtonsAndStop) {
  agent_.push_for_target("/api/chat/confirm", ScriptedResponse::json(400, R"({"ok":false,"error":"Job not waiting"})"));
  agent_.answer_target("/api/chat/confirm", ScriptedResponse::json(200, R"({"ok":true})"));
  agent_.answer_target("/api/chat/abort", ScriptedResponse::json(200, R"({"ok":true,"status":"aborting"})"));
  // The resumed job is still pending (with nothing to show), so Stop shows.
  agent_.answer_target("/api/chat/job", ScriptedResponse::json(200, R"({"status":"pending"})"));
  awaiting("job-3");
  settle();
  // A failed confirmation keeps the row; the second click sends again.
  ASSERT_TRUE(click("confirm_trust_all"));
  EXPECT_EQ(app_.chat.chat_status, "确认失败: Job not waiting");
  EXPECT_TRUE(app_.chat.awaiting_confirmation);
  ASSERT_TRUE(click("confirm_trust_all"));
  const auto sent = requests_to("/api/chat/confirm");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(json::parse(sent[1].body), json({{"job_id", "job-3"}, {"command", "trust all"}}));
  EXPECT_EQ(app_.chat.chat_messages, (std::vector<ChatLine>{{"ai", ""}}));  // a click adds no user line
  EXPECT_TRUE(app_.chat.chat_busy);
  frame();
  EXPECT_EQ(ui_.find("confirm_allow"), nullptr);
  ASSERT_TRUE(click("chat_stop"));
  EXPECT_EQ(app_.chat.chat_status, text("zelt-agent-panel-abort-requested"));
  ASSERT_EQ(requests_to("/api/chat/abort").size(), 1u);
  EXPECT_EQ(json::parse(requests_to("/api/chat/abort")[0].body), json({{"job_id", "job-3"}}));
  app_.chat.drop_receiver();
}

// Picking another agent while a job waits empties the shown conversation and reloads that agent's
// topics, but keeps the confirmation row, which still answers the waiting job.
TEST_F(ChatPage, AnotherAgentKeepsTheWaitingConfirmation) {
  agent_.answer_target("/api/chat/confirm", ScriptedResponse::json(200, R"({"ok":true})"));
  agent_.answer_target("/api/chat/job", ScriptedResponse::json(200, R"({"status":"done","reply":"written"})"));
  app_.chat.agents = {{"assistant", "General Assistant"}, {"coder", "Coder"}};
  app_.chat.chat_messages = {{"user", "write"}, {"system", "⚠️ 等待确认\n🔧 write_file · a.txt\n"}};
  app_.chat.current_conversation_id = "web-1";
  awaiting("job-5");
  settle();
  EXPECT_EQ(ui_.find("agent")->label, "General Assistant");
  ASSERT_TRUE(click("agent"));
  ASSERT_TRUE(click("agent_1"));
  EXPECT_EQ(app_.chat.active_agent_id, "coder");
  EXPECT_TRUE(app_.chat.chat_messages.empty());
  EXPECT_EQ(app_.chat.current_conversation_id, "");
  EXPECT_EQ(requests_to("/api/conversations?agent=coder").size(), 1u);
  settle();
  ASSERT_TRUE(click("confirm_allow"));
  const auto sent = requests_to("/api/chat/confirm");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::parse(sent[0].body), json({{"job_id", "job-5"}, {"command", "1"}}));
  ASSERT_TRUE(frames_until_idle());
  EXPECT_EQ(app_.chat.chat_messages, (std::vector<ChatLine>{{"ai", "written"}}));
}

// Enter sends and leaves no line break; Shift+Enter is a line break; a blank text stays; while a
// job runs Enter is a line break and Send is off; Stop before any confirmation has no job to stop.
TEST_F(ChatPage, TheInputRow) {
  auto gate = std::make_shared<http::testing::Gate>();
  agent_.answer_target("/health", ScriptedResponse::json(200, R"({"status":"ok"})"));
  agent_.answer_target("/api/chat/web", ScriptedResponse::json(200, R"({"job_id":"j1","conversation_id":"web-1"})"));
  ScriptedResponse held = ScriptedResponse::json(200, R"({"status":"done","reply":"pong","conversation_id":"web-1"})");
  held.before_head.push_back(http::testing::WaitFor{gate});
  agent_.answer_target("/api/chat/job", held);
  frame();

  ASSERT_TRUE(ui_.type_into("chat_input", "  \n ", drawer(), false, false));
  ui_.press_enter(drawer());
  EXPECT_TRUE(requests_to("/api/chat/web").empty());
  ASSERT_TRUE(ui_.type_into("chat_input", "line one", drawer(), false, false));
  ui_.press_enter(drawer(), /*shift=*/true);
  EXPECT_EQ(app_.chat.chat_input, "line one\n");
  ui_.frame(drawer());
  ASSERT_TRUE(ui_.type_into("chat_input", "ping", drawer(), false, false));
  ui_.press_enter(drawer());
  EXPECT_EQ(app_.chat.chat_input, "");
  EXPECT_EQ(app_.chat.chat_messages, (std::vector<ChatLine>{{"user", "ping"}, {"ai", ""}}));
  EXPECT_EQ(app_.chat.chat_status, "思考中…");
  ASSERT_TRUE(agent_.wait_for_requests(3, std::chrono::seconds(20)));
  frame();
  EXPECT_EQ(ui_.find("chat_input")->value, "");
  EXPECT_EQ(ui_.find("chat_input")->label, text("zelt-agent-panel-hint-normal"));

  // Running: Enter is a line break, Stop has no job id yet.
  ASSERT_TRUE(ui_.type_into("chat_input", "more", drawer(), false, false));
  ui_.press_enter(drawer());
  EXPECT_EQ(app_.chat.chat_input, "more\n");
  ASSERT_TRUE(click("chat_stop"));
  EXPECT_EQ(app_.chat.chat_status, text("zelt-agent-panel-no-job-to-stop"));
  EXPECT_TRUE(requests_to("/api/chat/abort").empty());
  gate->open();
  ASSERT_TRUE(frames_until_idle());
  EXPECT_EQ(app_.chat.chat_messages, (std::vector<ChatLine>{{"user", "ping"}, {"ai", "pong"}}));
  EXPECT_EQ(app_.chat.current_conversation_id, "web-1");
  const auto web = requests_to("/api/chat/web");
  ASSERT_EQ(web.size(), 1u);
  EXPECT_EQ(json::parse(web[0].body),
            json({{"message", "ping"}, {"agent", "assistant"}, {"conversation_id", ""}, {"plan_first", false}}));
}

}  // namespace
}  // namespace zelt::panel
