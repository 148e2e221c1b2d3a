// The panel's Chat page against a real `zelt-agent serve` with a scripted model, in headless frames:
// a message typed and sent with Enter streams its reply into one line and lands in the topic list;
// new topics, the refresh and opening a topic show what the agent stored; a write waits for the
// page's confirmation (by button or typed reply) and goes on to the model's next answer; Stop
// before and after a confirmation; and the project folder saved blank. Each test checks what the
// model received.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/pages/chat/chat_page.hpp"
#include "agent/panel/testing/headless_ui.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using http::testing::ScriptedResponse;
using nlohmann::json;
using panel::ChatLine;

// A streamed answer that says `first`, waits for `gate`, then says `rest`.
ScriptedResponse held_reply(const std::string& first, const std::shared_ptr<http::testing::Gate>& gate,
                            const std::string& rest) {
  const auto delta = [](const std::string& text) {
    return http::testing::Chunk{http::testing::data_line({{"choices", {{{"index", 0}, {"delta", {{"content", text}}}}}}})};
  };
  return ScriptedResponse::event_stream(
      {delta(first), http::testing::WaitFor{gate}, delta(rest),
       http::testing::Chunk{http::testing::data_line(
           {{"choices", {{{"index", 0}, {"delta", json::object()}, {"finish_reason", "stop"}}}}})},
       http::testing::Chunk{"data: [DONE]\n\n"}});
}

class PanelChat : public Serve {
 protected:
  void SetUp() override {
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), model_.url("/v1"), "en");
    project_ = data_dir().parent_path() / (data_dir().filename().string() + "-project");
    fs::create_directories(project_);
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"project_root", fs::canonical(project_).string()}, {"perm_file_write", "true"},
             {"perm_project_write", "true"}})
      ASSERT_EQ(run({"config", "set", key, value}).exit_code, 0) << key;
    // Both tokens: every chat route needs the header.
    const std::string token = generated_admin_token();
    port_ = free_loopback_port();
    ASSERT_NO_FATAL_FAILURE(start({"--bind", "127.0.0.1:" + std::to_string(port_)}, base()));
    app_.settings.agent_port = port_;
    app_.settings.admin_token = token;
    app_.client = panel::agent_client_from_settings(app_.settings);
    panel::reload_agent_list(app_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  panel::testing::HeadlessUi::Draw drawer() {
    return [this] {
      panel::apply_chat_worker_events(app_);
      panel::draw_chat_page(app_);
    };
  }
  void frame() { ui_.frame(drawer()); }
  void settle() {
    frame();
    frame();
  }
  bool click(std::string_view id) {
    settle();
    return ui_.click(id, drawer());
  }
  // Types `text` into the input and presses Enter.
  void send(const std::string& text) {
    settle();
    ASSERT_TRUE(ui_.type_into("chat_input", text, drawer(), false, false));
    ui_.press_enter(drawer());
  }
  // Frames until `done` holds (bounded; the agent is another process).
  bool frames_until(const std::function<bool()>& done) {
    return eventually([&] {
      frame();
      return done();
    }, 1600);
  }
  const std::vector<ChatLine>& lines() const { return app_.chat.chat_messages; }
  std::string text(std::string_view key) { return panel::localized_text(true, key); }
  // The user message texts the model's request `i` carries.
  std::string request_text(std::size_t i) const {
    const auto requests = model_.requests();
    return i < requests.size() ? requests[i].body : std::string();
  }

  http::testing::ScriptedHttpServer model_;
  fs::path project_;
  std::uint16_t port_ = 0;
  panel::PanelApp app_;
  panel::testing::HeadlessUi ui_;
};

TEST_F(PanelChat, AMessageStreamsIntoOneReplyLineAndItsTopicIsListed) {
  auto gate = std::make_shared<http::testing::Gate>();
  model_.push(held_reply("Hel", gate, "lo there"));
  send("hello");
  ASSERT_FALSE(lines().empty());
  EXPECT_EQ(lines().front(), (ChatLine{"user", "hello"}));
  ASSERT_TRUE(frames_until([&] { return lines().size() == 2 && lines()[1].text == "Hel"; }))
      << (lines().size() > 1 ? lines()[1].text : "");
  EXPECT_EQ(lines()[1].role, "ai");
  EXPECT_TRUE(app_.chat.chat_busy);
  gate->open();
  ASSERT_TRUE(frames_until([&] { return !app_.chat.chat_busy; }));
  // The streamed reply is the one reply line, completed by the job's final reply.
  EXPECT_EQ(lines(), (std::vector<ChatLine>{{"user", "hello"}, {"ai", "[General Assistant] Hello there"}}));
  EXPECT_EQ(app_.chat.chat_status, "");
  ASSERT_EQ(model_.requests().size(), 1u);
  const json request = json::parse(request_text(0));
  EXPECT_EQ(request["messages"].back()["role"], "user");
  EXPECT_NE(request["messages"].back()["content"].dump().find("hello"), std::string::npos) << request["messages"].back();

  // The job's conversation is open and listed (the list was reloaded after the job).
  const std::string conversation = app_.chat.current_conversation_id;
  ASSERT_FALSE(conversation.empty());
  const auto listed = std::find_if(app_.chat.conversations.begin(), app_.chat.conversations.end(),
                                   [&](const panel::TopicEntry& t) { return t.id == conversation; });
  ASSERT_NE(listed, app_.chat.conversations.end());
  frame();
  EXPECT_EQ(ui_.find("conv")->label, listed->label);

  // A new topic is empty and listed; opening the first one shows what the agent stored.
  ASSERT_TRUE(click("new_topic"));
  EXPECT_NE(app_.chat.current_conversation_id, conversation);
  EXPECT_FALSE(app_.chat.current_conversation_id.empty());
  EXPECT_TRUE(lines().empty());
  ASSERT_TRUE(click("refresh_topics"));
  ASSERT_TRUE(click("conv"));
  std::string entry;
  for (std::size_t i = 0; i < app_.chat.conversations.size(); ++i)
    if (app_.chat.conversations[i].id == conversation) entry = "conv_" + std::to_string(i + 1);
  ASSERT_FALSE(entry.empty());
  ASSERT_TRUE(ui_.click(entry, drawer()));
  EXPECT_EQ(app_.chat.current_conversation_id, conversation);
  ASSERT_GE(lines().size(), 2u);
  EXPECT_EQ(lines().front(), (ChatLine{"user", "hello"}));
  EXPECT_NE(lines().back().text.find("Hello there"), std::string::npos) << lines().back().text;
  settle();
  EXPECT_NE(ui_.find("Hello there"), nullptr);
}

// A write waits for the page's answer: the system line names the call, the row answers it, and the
// job goes on to the model's next answer with the tool's result.
TEST_F(PanelChat, AWriteWaitsForTheConfirmationRow) {
  model_.push(http::testing::tool_reply("call_w", "write_file", json{{"path", "note.txt"}, {"content", "hi"}}.dump()));
  auto gate = std::make_shared<http::testing::Gate>();
  model_.push(held_reply("Wrote", gate, " it"));
  send("write a note");
  ASSERT_TRUE(frames_until([&] { return app_.chat.awaiting_confirmation; })) << app_.chat.chat_status;
  EXPECT_EQ(app_.chat.chat_status, "请选择下方按钮或输入 1/2/3 确认");
  ASSERT_FALSE(lines().empty());
  EXPECT_EQ(lines().back().role, "system");
  EXPECT_NE(lines().back().text.find("\n🔧 write_file · "), std::string::npos) << lines().back().text;
  EXPECT_FALSE(app_.chat.chat_busy);
  frame();
  EXPECT_EQ(ui_.find("chat_input")->label, text("zelt-agent-panel-hint-confirm"));

  // Typed text that is no reply is not sent.
  send("hello");
  EXPECT_EQ(app_.chat.chat_status, "当前有待确认操作，请回复 1/2/3、允许/拒绝/全部信任，或 allow/reject/trust all");
  EXPECT_EQ(app_.chat.chat_input, "hello");
  EXPECT_TRUE(app_.chat.awaiting_confirmation);

  ASSERT_TRUE(click("confirm_allow"));
  EXPECT_EQ(app_.chat.chat_status, "已提交确认，继续执行…");
  // The job runs again and streams the model's next answer, which got the tool's result.
  ASSERT_TRUE(frames_until([&] { return !lines().empty() && lines().back().text == "Wrote"; }))
      << lines().back().role << ": " << lines().back().text;
  ASSERT_TRUE(model_.wait_for_requests(2, std::chrono::seconds(20)));
  EXPECT_NE(tool_result_in(json::parse(request_text(1)), "call_w"), "") << request_text(1);
  gate->open();
  ASSERT_TRUE(frames_until([&] { return !app_.chat.chat_busy; }));
  EXPECT_EQ(read_all(project_ / "note.txt"), "hi");
  // The text before the confirmation is not shown again: one reply line after the system line.
  ASSERT_GE(lines().size(), 2u);
  EXPECT_EQ(lines().back(), (ChatLine{"ai", "[General Assistant] Wrote it"}));
  EXPECT_EQ(lines()[lines().size() - 2].role, "system");
}

TEST_F(PanelChat, TypedRepliesAndStop) {
  // Stop before the job asked for anything: there is no job id to stop.
  auto held = std::make_shared<http::testing::Gate>();
  model_.push(held_reply("Thinking", held, " done"));
  send("first");
  ASSERT_TRUE(frames_until([&] { return lines().size() == 2 && lines()[1].text == "Thinking"; }));
  ASSERT_TRUE(click("chat_stop"));
  EXPECT_EQ(app_.chat.chat_status, text("zelt-agent-panel-no-job-to-stop"));
  held->open();
  ASSERT_TRUE(frames_until([&] { return !app_.chat.chat_busy; }));

  // "yes" allows the write; after the confirmation Stop aborts the job.
  model_.push(http::testing::tool_reply("call_y", "write_file", json{{"path", "yes.txt"}, {"content", "y"}}.dump()));
  auto after = std::make_shared<http::testing::Gate>();
  model_.push(held_reply("Half", after, " of it"));
  send("write yes.txt");
  ASSERT_TRUE(frames_until([&] { return app_.chat.awaiting_confirmation; }));
  send("yes");
  EXPECT_EQ(lines()[lines().size() - 2], (ChatLine{"user", "yes"}));
  EXPECT_EQ(app_.chat.chat_status, "已提交确认，继续执行…");
  ASSERT_TRUE(frames_until([&] { return lines().back().text == "Half"; }));
  ASSERT_TRUE(click("chat_stop"));
  EXPECT_EQ(app_.chat.chat_status, text("zelt-agent-panel-abort-requested"));
  after->open();
  ASSERT_TRUE(frames_until([&] { return !app_.chat.chat_busy; }));
  EXPECT_EQ(read_all(project_ / "yes.txt"), "y");
  ASSERT_EQ(model_.requests().size(), 3u);
}

TEST_F(PanelChat, ABlankProjectFolderIsSavedAsNull) {
  settle();
  ASSERT_TRUE(ui_.type_into("chat_project", "   ", drawer()));
  ASSERT_TRUE(click("save_project"));
  EXPECT_EQ(app_.chat.chat_status, "项目目录已保存");
  const RunResult got = run({"config", "get", "project_root"});
  EXPECT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(got.out.find(project_.filename().string()), std::string::npos) << got.out;
}

}  // namespace
}  // namespace zelt::testing
