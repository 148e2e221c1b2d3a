// Generated media after a turn's reply, against a loopback Telegram Bot API and real files: the
// parking by the thread's turn target, the upload order and methods, and every way a delivery
// ends early, with the pauses between uploads counted instead of slept.
#include "ai/remote/outbound_media.hpp"

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/session/outbound_media_target.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using session::OutboundMedia;
using session::OutboundMediaKind;

class OutboundMediaDelivery : public ::testing::Test {
 protected:
  // The configuration's token is "CFG"; `runtime`'s snapshot, which wins, holds " T0KEN ". The
  // process's runtime (which pushes reach) is left without a snapshot.
  void SetUp() override {
    save_token("CFG");
    config::AiConfig snapshot;
    snapshot.remote.telegram_bot_token = " T0KEN ";
    session::publish_config_snapshot(*runtime, snapshot);
  }
  void TearDown() override { save_token(""); }

  static void save_token(std::string_view token) {
    config::AiConfig config = config_store::current_ai_config();
    config.remote.telegram_bot_token = std::string(token);
    ASSERT_TRUE(config_store::save_ai_config(config).has_value());
  }

  std::string file(std::string_view name) {
    const auto path = folder / std::string(name);
    zelt::testing::write_file(path, "bytes of " + std::string(name));
    return path.string();
  }
  void deliver(std::string_view source, const std::vector<OutboundMedia>& media) {
    deliver_outbound_media(*runtime, source, media, [this](std::chrono::milliseconds pause) {
      EXPECT_EQ(pause, kOutboundMediaPause);
      ++pauses;
    });
  }
  static ScriptedResponse accepted() { return ScriptedResponse::json(200, R"({"ok":true,"result":{}})"); }

  ScriptedHttpServer server;
  zelt::testing::ScopedEnv base{"ZELT_TELEGRAM_API_BASE", server.url("")};
  zelt::testing::ScopedTempDir folder;
  std::shared_ptr<session::RemoteRuntime> runtime = session::new_runtime_state();
  int pauses = 0;
};

TEST_F(OutboundMediaDelivery, ImagesPushedDuringATurnFollowItsReplyInPushOrder) {
  for (int i = 0; i < 3; ++i) server.push(accepted());
  const auto process = session::remote_runtime();
  session::set_outbound_media_target("telegram:42", *process);
  for (const char* name : {"a.png", "b.png", "c.png"})
    push_outbound_media(OutboundMedia{file(name), std::nullopt, OutboundMediaKind::Image});
  // A file pushed under a target set for another runtime (a replaced one) is dropped.
  session::set_outbound_media_target("telegram:42", *runtime);
  push_outbound_media(OutboundMedia{file("late.png"), std::nullopt, OutboundMediaKind::Image});
  session::set_outbound_media_target(std::nullopt, *process);
  push_outbound_media(OutboundMedia{file("none.png"), std::nullopt, OutboundMediaKind::Image});

  flush_outbound_media(*process, "telegram:42");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].target, "/botCFG/sendPhoto") << "no snapshot: the configuration's token";
    const std::string name = std::string(1, static_cast<char>('a' + i)) + ".png";
    EXPECT_NE(requests[i].body.find("name=\"photo\"; filename=\"" + name + "\""), std::string::npos);
    EXPECT_NE(requests[i].body.find("bytes of " + name), std::string::npos);
  }
  // The flush emptied the source's list.
  flush_outbound_media(*process, "telegram:42");
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(OutboundMediaDelivery, EachKindItsMethodAndAMissingFileSkippedWithoutThePause) {
  server.push(accepted());
  server.push(ScriptedResponse::json(400, R"({"ok":false,"description":"Bad Request: wrong file"})"));
  server.push(accepted());
  const config::testing::LogLines log;
  deliver("telegram:42", {{file("s.mp3"), "speech", OutboundMediaKind::Audio},
                          {(folder / "gone.mp4").string(), std::nullopt, OutboundMediaKind::Video},
                          {file("v.mp4"), std::nullopt, OutboundMediaKind::Video},
                          {file("r.pdf"), "report", OutboundMediaKind::Document}});
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/botT0KEN/sendAudio");
  EXPECT_NE(requests[0].body.find("name=\"caption\"\r\n\r\nspeech\r\n"), std::string::npos);
  EXPECT_EQ(requests[1].target, "/botT0KEN/sendVideo");
  EXPECT_EQ(requests[2].target, "/botT0KEN/sendDocument");
  EXPECT_EQ(pauses, 3) << "a missing file goes without the pause";
  EXPECT_EQ(log.count("文件不存在，跳过: " + (folder / "gone.mp4").string()), 1u);
  EXPECT_EQ(log.count("发送失败: " + (folder / "v.mp4").string() + " (Video)"), 1u);
}

TEST_F(OutboundMediaDelivery, WhereTheChatIdLeadsAndWhereDeliveryEnds) {
  const struct {
    const char* source;
    const char* chat_id;  // null: nothing uploaded
  } cases[] = {{"telegram:+15", "15"}, {"telegram:-100123", "-100123"}, {"telegram:12a", nullptr},
               {"telegram:", nullptr}, {"telegram:+", nullptr},          {"telegram:99999999999999999999", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const std::size_t before = server.requests().size();
    if (c.chat_id) server.push(accepted());
    deliver(c.source, {{file("x.png"), std::nullopt, OutboundMediaKind::Image}});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + (c.chat_id ? 1 : 0));
    if (c.chat_id) {
      EXPECT_NE(requests.back().body.find("name=\"chat_id\"\r\n\r\n" + std::string(c.chat_id) + "\r\n"),
                std::string::npos);
    }
  }

  const config::testing::LogLines log;
  const std::size_t before = server.requests().size();
  deliver("slack:C1", {{file("p.png"), std::nullopt, OutboundMediaKind::Image},
                       {file("q.png"), std::nullopt, OutboundMediaKind::Image}});
  EXPECT_EQ(log.count("渠道 slack:C1 暂不支持自动媒体投递（2 个文件）"), 1u);
  deliver("telegram:42", {});
  // No token in the snapshot nor in the configuration: one warning, the files stay.
  session::publish_config_snapshot(*runtime, config::AiConfig{});
  save_token(" ");
  deliver("telegram:42", {{file("k.png"), std::nullopt, OutboundMediaKind::Image}});
  EXPECT_EQ(log.count("Telegram token 未配置，跳过媒体投递"), 1u);
  EXPECT_TRUE(std::filesystem::exists(folder / "k.png"));
  EXPECT_EQ(server.requests().size(), before);
}

}  // namespace
}  // namespace zelt::remote
