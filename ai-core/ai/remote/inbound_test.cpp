// The fixed order of the inbound routine: the command list and the pairing gate, the answers a
// busy source's turn waits for, the busy queue, and the idle path's turn in the pooled session
// against a scripted model on loopback.
#include "ai/remote/inbound.hpp"

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/provider/provider_client_testing.hpp"
#include "ai/remote/busy_queue.hpp"
#include "ai/remote/pool.hpp"
#include "ai/remote/telegram_pairing.hpp"
#include "ai/session/live_state.hpp"
#include "ai/session/remote_lookups.hpp"
#include "ai/session/session.hpp"
#include "ai/slash/slash_catalogue.hpp"
#include "ai/tasks/task_events.hpp"
#include "base/testing/file_text.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "i18n/localisation.hpp"

namespace zelt::remote {
namespace {

namespace scripted = http::testing;

std::string inbound_catalogue(std::string_view id) {
  const auto text = i18n::translate(i18n::current_locale(), id);
  EXPECT_TRUE(text) << id;
  return text.value_or("");
}

class Inbound : public ::testing::Test {
 protected:
  Inbound() { config.remote.remote_mirror_desktop_session = false; }

  std::string inbound(std::string_view source, std::string_view text) {
    return handle_remote_inbound(runtime, config, source, text, {}, std::nullopt);
  }
  // A busy source with a registered turn whose commands the test reads.
  void busy_turn(std::string_view source) {
    (void)session::mark_remote_busy(*runtime, source);
    registration = session::register_remote_turn(runtime, source, session::CommandSender(commands), status);
  }
  std::vector<session::SessionCommand> sent() {
    std::vector<session::SessionCommand> out;
    while (auto next = commands->try_receive()) out.push_back(std::move(*next));
    return out;
  }

  scripted::ScriptedHttpServer server;
  std::shared_ptr<session::RemoteRuntime> runtime = session::new_runtime_state();
  config::AiConfig config = provider::client_testing::loopback_config(server);
  std::shared_ptr<session::CommandChannel> commands = std::make_shared<session::CommandChannel>();
  std::shared_ptr<session::LiveStateCell> status = std::make_shared<session::LiveStateCell>();
  std::optional<session::RemoteTurnRegistration> registration;
};

TEST_F(Inbound, TheCommandListComesBeforeThePairingGate) {
  std::filesystem::remove(pairing_store_path());
  const std::string list = slash::current_slash_help_text();
  EXPECT_EQ(inbound("telegram:42", "/start"),
            list + "\n\n———\n\n🔐 需配对。id: telegram:42\n管理员发：/pair 或 /pair telegram:42");
  EXPECT_EQ(inbound("slack:C1", " /help "), list);
  // A chat that pairs waits for its approval; it never reaches a turn.
  EXPECT_EQ(inbound("telegram:42", "hello"), "⏳ 等待批准。id: telegram:42");
  std::filesystem::remove(pairing_store_path());
  config.remote.telegram_dm_pairing = false;
  EXPECT_EQ(inbound("telegram:42", "/undo-correction"), kNothingToUndo);
  // The team rooms' commands, after the gate: not in this build until their handler is installed.
  for (const char* command : {"/room", " /pending ", "/approve 12"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(inbound("slack:C1", command), kTeamRoomsUnavailable);
  }
  install_team_im_command_handler([](const config::AiConfig&, std::string_view source, std::string_view text)
                                      -> std::optional<std::string> {
    if (text != "/room") return std::nullopt;
    return "room of " + std::string(source);
  });
  EXPECT_EQ(inbound("slack:C1", "/room"), "room of slack:C1");
  install_team_im_command_handler(nullptr);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Inbound, ABusySourcesTurnGetsTheAnswersItWaitsFor) {
  busy_turn("slack:C2");
  status->state.pending_confirm = session::PendingConfirm{.request_id = 7, .prompt = "shell"};
  const struct {
    const char* text;
    std::optional<std::uint8_t> choice;
  } words[] = {{"CONTINUE", 0}, {"1", 0}, {"停止", 1}, {"2", 1}};
  for (const auto& w : words) {
    SCOPED_TRACE(w.text);
    EXPECT_EQ(inbound("slack:C2", w.text), inbound_catalogue(*w.choice ? "common-core-watchdog-abort-chosen"
                                                                        : "common-core-watchdog-continue-chosen"));
    const auto got = sent();
    ASSERT_EQ(got.size(), 1u);
    const auto* choice = std::get_if<session::WatchdogChoice>(&got[0]);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->request_id, 7u);
    EXPECT_EQ(choice->decision, *w.choice);
  }
  // A sentence with the word in it is no answer: it is queued (no durable inbox here).
  EXPECT_EQ(inbound("slack:C2", "please continue with the rest"), kBusyQueueUnavailable);
  status->state.pending_confirm.reset();

  EXPECT_EQ(inbound("slack:C2", " Abort "), inbound_catalogue("common-core-remote-abort-requested"));
  auto got = sent();
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(std::holds_alternative<session::Cancel>(got[0]));

  EXPECT_EQ(inbound("slack:C2", "批准计划"), "✅ 已收到计划指令，正在处理…");
  got = sent();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(std::get<session::PlanAction>(got[0]).approve);

  status->state.pending_tool_entries.emplace_back();
  EXPECT_EQ(inbound("slack:C2", "use the other folder"), "");
  got = sent();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<session::PendingUserInput>(got[0]).text, "use the other folder");
  EXPECT_EQ(session::remote_phase_of(runtime->phases, "slack:C2"), session::RemotePhase::AwaitingConfirm);
}

TEST_F(Inbound, AnIdleSourceRunsATurnAndAStopWordThereIsOrdinaryText) {
  server.push(scripted::text_reply("the model answers"));
  EXPECT_EQ(inbound("slack:C3", "abort"), "the model answers");
  EXPECT_TRUE(sent().empty());
  server.push(scripted::text_reply("a picture, nice"));
  const std::vector<InboundAttachment> picture = {{InboundAttachment::Kind::Image, "a.png"}};
  EXPECT_EQ(handle_remote_inbound_text(runtime, config, "slack:C3", "  ", picture, std::nullopt), "a picture, nice");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_NE(server.requests()[1].body.find("（用户发送了图片）"), std::string::npos);
  // A model that reads no images: the reply follows the warning that names it.
  config.api_profiles[0].model = "plain-text-1";
  server.push(scripted::text_reply("noted the file name"));
  EXPECT_EQ(handle_remote_inbound_text(runtime, config, "slack:C3", "look", picture, std::nullopt),
            "⚠️ 当前模型（plain-text-1）不支持图像理解：已记录图片文件名，但不会分析画面内容。请切换到支持视觉的模型"
            "（如 gpt-4o、claude-3+、gemini）后重新发送图片。\n\nnoted the file name");
  // Each message that reached the turn raised a remote-message event for the tasks it triggers.
  EXPECT_NE(zelt::testing::read_file(tasks::triggers_path()).find("remote_message"), std::string::npos);
  EXPECT_EQ(handle_remote_inbound_text(runtime, config, "slack:C3", " ", {}, std::nullopt), "（空消息）");
  EXPECT_EQ(inbound_display_text("", std::vector<InboundAttachment>{{InboundAttachment::Kind::File, "a.pdf"}}),
            "（用户发送了附件）");
}

TEST_F(Inbound, AMessageThatFindsTheSessionTakenIsQueued) {
  auto held = take_pool_session(runtime, "slack:C4", config);
  ASSERT_TRUE(held);
  config::testing::LogLines log;
  EXPECT_EQ(inbound("slack:C4", "me too"), kBusyQueueUnavailable);
  EXPECT_EQ(log.count("编排器已被占用（并发到达），消息转入忙时队列: slack:C4"), 1u);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace zelt::remote
