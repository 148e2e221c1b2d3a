// The media tool bodies through the dispatcher against a scripted media service on loopback: the
// action words, the switches, the captions and the offer to the remote outbound queue.
#include "ai/builtin_tools/media_tools.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ai/builtin_tools/builtin_testing.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/text_truncate.hpp"

namespace zelt::tools::builtin {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

struct MediaOffered {
  std::string path;
  std::string caption;
  MediaOfferKind kind;
};

class MediaTools : public testing::BuiltinBodiesTest {
 protected:
  void SetUp() override {
    BuiltinBodiesTest::SetUp();
    auto& media = config_->media_apis;
    media.enabled = true;
    const auto profile = [&](std::string id, std::string path) {
      return config::MediaApiProfile{id, id, true, server_.url("/"), "sk-test", "model-" + id, std::move(path)};
    };
    media.image = {true, "img", {profile("img", "")}};
    media.audio = {true, "aud", {profile("aud", "v1/audio/speech")}};
    media.video = {true, "vid", {profile("vid", "")}};
    install_media_offer_sink([this](std::string path, std::string caption, MediaOfferKind kind) {
      offered_.push_back({std::move(path), std::move(caption), kind});
    });
  }
  void TearDown() override {
    install_media_offer_sink({});
    BuiltinBodiesTest::TearDown();
  }
  void push_image() { server_.push(ScriptedResponse::json(200, R"({"data":[{"b64_json":"aW1n"}]})")); }

  ScriptedHttpServer server_;
  std::vector<MediaOffered> offered_;
};

TEST_F(MediaTools, ImageActionWordsAreComparedExactly) {
  const struct {
    json action;
    bool generates;
  } cases[] = {{"image", true}, {nullptr, true}, {"generate", true}, {json(3), true}, {"Image", false}, {" image", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action.dump());
    const std::size_t before = server_.requests().size();
    if (c.generates) push_image();
    json arguments = {{"prompt", "a red cat"}};
    if (!c.action.is_null()) arguments["action"] = c.action;
    // The body itself: the merged tool's router only lets the catalogue's action words through.
    const auto text = media_image(arguments, context_);
    EXPECT_EQ(server_.requests().size(), before + (c.generates ? 1u : 0u));
    if (!c.generates) {
      EXPECT_EQ(text.error(), fmt::format("不支持的 action: {}（可用: image / generate）", c.action.get<std::string>()));
      continue;
    }
    ASSERT_TRUE(text) << text.error();
    ASSERT_TRUE(text->starts_with("已生成图片: ")) << *text;
    EXPECT_TRUE(text->ends_with("\n（已加入远程出站队列，将随回复发送给用户）"));
    const std::size_t head = std::string_view("已生成图片: ").size();
    const std::string path = text->substr(head, text->find('\n') - head);
    ASSERT_FALSE(offered_.empty());
    EXPECT_EQ(offered_.back().path, path);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(offered_.back().kind, MediaOfferKind::Image);
    EXPECT_EQ(json::parse(server_.requests().back().body).value("size", ""), "1024x1024");
  }
  EXPECT_EQ(offered_.size(), 4u);
}

TEST_F(MediaTools, AudioChoosesSpeechOrTranscriptionBySubActionThenAction) {
  std::ofstream(dir_ / "voice.mp3") << "ID3 bytes";
  enum class Reply { None, Speech, Transcript };
  const struct {
    json arguments;
    Reply reply;
    const char* result_start;
  } cases[] = {
      {{{"action", "audio"}, {"text", "hello"}}, Reply::Speech, "已合成语音: "},
      {{{"text", "hello"}}, Reply::Speech, "已合成语音: "},
      {{{"action", "audio"}, {"sub_action", "tts"}, {"text", "hello"}}, Reply::Speech, "已合成语音: "},
      {{{"action", "audio"}, {"sub_action", "transcribe"}, {"path", "voice.mp3"}}, Reply::Transcript,
       "转写结果:\nhello there"},
      {{{"action", "audio"}, {"sub_action", "Transcribe"}, {"path", "voice.mp3"}}, Reply::None,
       "不支持的 action: Transcribe（可用: tts, transcribe）"},
      {{{"sub_action", "transcribe"}}, Reply::None, "缺少参数 `path`"},
      {{{"sub_action", "tts"}, {"text", 5}}, Reply::None, "缺少参数 `text`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    if (c.reply == Reply::Speech) server_.push(ScriptedResponse::text(200, "mp3 bytes", "audio/mpeg"));
    if (c.reply == Reply::Transcript) server_.push(ScriptedResponse::json(200, R"({"text":"hello there"})"));
    const std::size_t requests = server_.requests().size();
    const std::size_t before = offered_.size();
    const auto text = call_text("media_audio", c.arguments);
    const std::string got = text ? *text : text.error();
    EXPECT_TRUE(got.starts_with(c.result_start)) << got;
    EXPECT_EQ(server_.requests().size(), requests + (c.reply == Reply::None ? 0u : 1u));
    // Only synthesized speech is offered; a transcript stays with the model.
    EXPECT_EQ(offered_.size(), before + (c.reply == Reply::Speech ? 1u : 0u));
  }
}

TEST_F(MediaTools, AudioTranscriptionReadsOnlyAuthorisedFiles) {
  zelt::testing::ScopedTempDir outside;
  std::ofstream(outside / "secret.mp3") << "ID3";
  const auto text = call_text("media_audio", {{"sub_action", "transcribe"}, {"path", (outside / "secret.mp3").string()}});
  ASSERT_FALSE(text);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(MediaTools, NotDeliveredFilesAreNotOfferedAndCaptionsAreCutByCharacters) {
  server_.push(ScriptedResponse::text(200, "mp3 bytes", "audio/mpeg"));
  const auto kept = call_text("media_audio", {{"text", "hello"}, {"deliver_to_user", false}});
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_TRUE(kept->ends_with("\n（未投递）"));
  EXPECT_TRUE(offered_.empty());

  std::string mixed;
  for (int i = 0; i < 125; ++i) mixed += "猫a";  // 250 characters, 500 bytes
  const struct {
    const char* tool;
    json arguments;
    std::size_t caption_chars;
    MediaOfferKind kind;
    const char* note;
  } cases[] = {
      {"media_image", {{"prompt", std::string(250, 'p')}, {"deliver_to_user", "no"}}, 200, MediaOfferKind::Image,
       "（已加入远程出站队列，将随回复发送给用户）"},
      {"media_image", {{"prompt", mixed}}, 200, MediaOfferKind::Image, "（已加入远程出站队列，将随回复发送给用户）"},
      {"media_audio", {{"text", std::string(150, 't')}}, 100, MediaOfferKind::Audio, "（已加入远程出站队列）"},
      {"media_video", {{"prompt", mixed}, {"deliver_to_user", true}}, 200, MediaOfferKind::Video,
       "（已加入远程出站队列）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    if (c.kind == MediaOfferKind::Audio)
      server_.push(ScriptedResponse::text(200, "mp3 bytes", "audio/mpeg"));
    else
      server_.push(ScriptedResponse::json(200, R"({"data":[{"b64_json":"dmlk"}]})"));
    offered_.clear();
    const auto text = call_text(c.tool, c.arguments);
    ASSERT_TRUE(text) << text.error();
    EXPECT_TRUE(text->ends_with(std::string("\n") + c.note)) << *text;
    ASSERT_EQ(offered_.size(), 1u);
    EXPECT_EQ(offered_[0].kind, c.kind);
    const std::string source = c.arguments.contains("prompt") ? c.arguments["prompt"].get<std::string>()
                                                              : c.arguments["text"].get<std::string>();
    EXPECT_EQ(offered_[0].caption, std::string(base::prefix_chars(source, c.caption_chars)));
    EXPECT_EQ(base::count_chars(offered_[0].caption), c.caption_chars);
  }
}

TEST_F(MediaTools, TheMasterSwitchIsReadBeforeTheModalitySwitches) {
  using MediaBody = std::expected<std::string, std::string> (*)(const json&, const ToolContext&);
  const struct {
    const char* tool;
    MediaBody body;
    bool master;
    bool modality;
    const char* error;
  } cases[] = {
      {"image", media_image, false, true, "media_apis.enabled 未开启，请在配置中启用媒体 API"},
      {"video", media_video, false, true, "media_apis.enabled 未开启"},
      {"video", media_video, true, false, "media_apis.video.enabled 未开启"},
      {"audio", media_audio, false, true, "media_apis.enabled 未开启"},
      {"audio", media_audio, true, false, "media_apis.audio.enabled 未开启"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + (c.master ? " master on" : " master off"));
    config_->media_apis.enabled = c.master;
    config_->media_apis.video.enabled = c.modality;
    config_->media_apis.audio.enabled = c.modality;
    // The switch is told before the action word and the missing prompt.
    EXPECT_EQ(c.body({{"action", "nonsense"}, {"sub_action", "nonsense"}}, context_).error(), c.error);
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(offered_.empty());
}

}  // namespace
}  // namespace zelt::tools::builtin
