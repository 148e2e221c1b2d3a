#include "ai/media/media_calls.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "ai/secret_guard/binary_text.hpp"
#include "base/file_bytes.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/paths.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"

namespace zelt::media {
namespace {

namespace fs = std::filesystem;
using http::testing::RecordedRequest;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using zelt::testing::ScopedTempDir;

config::MediaApiProfile profile_at(const ScriptedHttpServer& server, std::string id, std::string path = "") {
  return {id, id, true, server.url("/"), "sk-test", "model-" + id, std::move(path)};
}

// Every switch on, one usable profile per modality at `server`.
config::MediaApiSettings media_at(const ScriptedHttpServer& server) {
  config::MediaApiSettings media;
  media.enabled = true;
  media.image = {true, "img", {profile_at(server, "img")}};
  media.audio = {true, "aud", {profile_at(server, "aud", "v1/audio/speech")}};
  media.video = {true, "vid", {profile_at(server, "vid")}};
  return media;
}

std::string file_text(const fs::path& path) { return base::read_file_bytes(path).value().value_or(""); }

bool log_holds(std::string_view line) {
  for (const auto& logged : log::read_main_log_tail(50))
    if (logged.find(line) != std::string::npos) return true;
  return false;
}

class MediaCallsTest : public ::testing::Test {
 protected:
  MediaCallsTest() { options_.output_folder = dir_ / "media-out"; }
  ScriptedHttpServer server_;
  ScopedTempDir dir_;
  MediaCallOptions options_;
};

TEST_F(MediaCallsTest, TheSwitchesComeFirst) {
  auto media = media_at(server_);
  media.enabled = false;
  const std::string master = "media_apis.enabled 未开启";
  EXPECT_EQ(generate_image(media, "", std::nullopt, std::nullopt, options_).error(), master);
  EXPECT_EQ(generate_video(media, "", std::nullopt, options_).error(), master);
  EXPECT_EQ(synthesize_speech(media, "", std::nullopt, std::nullopt, options_).error(), master);
  EXPECT_EQ(transcribe_audio(media, dir_ / "none.mp3", std::nullopt, options_).error(), master);

  media = media_at(server_);
  media.image.enabled = false;
  media.video.enabled = false;
  media.audio.enabled = false;
  const std::string modality = "该模态未启用，请在配置 media_apis 中开启";
  EXPECT_EQ(generate_image(media, "cat", std::nullopt, std::nullopt, options_).error(), "media_apis.image.enabled 未开启");
  EXPECT_EQ(generate_video(media, "cat", std::nullopt, options_).error(), modality);
  EXPECT_EQ(synthesize_speech(media, "hi", std::nullopt, std::nullopt, options_).error(), modality);
  // The missing file is told even when no audio profile can serve.
  EXPECT_EQ(transcribe_audio(media, dir_ / "none.mp3", std::nullopt, options_).error(),
            "音频文件不存在: " + (dir_ / "none.mp3").string());
  std::ofstream(dir_ / "a.mp3") << "ID3";
  EXPECT_EQ(transcribe_audio(media, dir_ / "a.mp3", std::nullopt, options_).error(), modality);

  media = media_at(server_);
  EXPECT_EQ(generate_image(media, "  ", std::nullopt, std::nullopt, options_).error(), "prompt 不能为空");
  EXPECT_EQ(synthesize_speech(media, "\n", std::nullopt, std::nullopt, options_).error(), "text 不能为空");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(MediaCallsTest, ImageGeneration) {
  const auto media = media_at(server_);
  const std::string png = "\x89PNG fake";
  server_.push(ScriptedResponse::json(
      200, nlohmann::json{{"data", {{{"b64_json", secret_guard::base64_encode(png)}, {"url", server_.url("/no")}}}}}.dump()));
  server_.push(ScriptedResponse::json(200, R"({"data":[]})"));
  server_.push(ScriptedResponse::json(400, R"({"error":"bad"})"));

  auto path = generate_image(media, "  a red cat \n", std::nullopt, std::nullopt, options_);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path->parent_path(), options_.output_folder);
  const std::string name = path->filename().string();
  EXPECT_TRUE(name.starts_with("image-") && name.ends_with(".png") && name.size() == 6 + 36 + 4) << name;
  EXPECT_EQ(file_text(*path), png);

  EXPECT_EQ(generate_image(media, "cat", "  ", std::nullopt, options_).error(), "响应缺少 data[0]");
  EXPECT_EQ(generate_image(media, "cat", " 512x512 ", std::nullopt, options_).error(),
            "图片 API HTTP 400 Bad Request: {\"error\":\"bad\"}");

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);  // b64_json won: the url was never fetched
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/images/generations");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body,
            R"({"model":"model-img","n":1,"prompt":"a red cat","response_format":"b64_json","size":"1024x1024"})");
  EXPECT_EQ(nlohmann::json::parse(requests[1].body)["size"], "1024x1024");
  EXPECT_EQ(nlohmann::json::parse(requests[2].body)["size"], "512x512");
  EXPECT_TRUE(log_holds(fmt::format("POST {} (image generate)", server_.url("/v1/images/generations"))));
}

TEST_F(MediaCallsTest, DownloadsCarryTheKeyOnlyToTheProfilesOrigin) {
  ScriptedHttpServer elsewhere;
  const auto media = media_at(server_);
  server_.push(ScriptedResponse::json(200, nlohmann::json{{"data", {{{"url", server_.url("/files/1")}}}}}.dump()));
  server_.push(ScriptedResponse::text(200, "same-origin bytes", "application/octet-stream"));
  server_.push(ScriptedResponse::json(200, nlohmann::json{{"data", {{{"url", elsewhere.url("/blob")}}}}}.dump()));
  elsewhere.push(ScriptedResponse::text(200, "bucket bytes", "application/octet-stream"));

  auto same = generate_image(media, "cat", std::nullopt, std::nullopt, options_);
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(file_text(*same), "same-origin bytes");
  auto other = generate_image(media, "cat", std::nullopt, std::nullopt, options_);
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(file_text(*other), "bucket bytes");

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer sk-test");
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  EXPECT_EQ(elsewhere.requests()[0].header("Authorization"), std::nullopt);

  server_.push(ScriptedResponse::text(403, "no"));
  EXPECT_EQ(download_media_bytes(server_.url("/x"), "sk", server_.url(), options_).error(), "下载失败 HTTP 403 Forbidden");
}

TEST_F(MediaCallsTest, VideoReplies) {
  const auto media = media_at(server_);
  server_.push(ScriptedResponse::json(200, nlohmann::json{{"url", server_.url("/v.mp4")}}.dump()));
  server_.push(ScriptedResponse::text(200, "video bytes", "video/mp4"));
  server_.push(ScriptedResponse::json(200, nlohmann::json{{"data", {{{"b64_json", "dmlk"}}}}}.dump()));
  server_.push(ScriptedResponse::json(200, R"({"status":"queued"})"));

  auto top_level = generate_video(media, " clip ", std::nullopt, options_);
  ASSERT_TRUE(top_level) << top_level.error();
  EXPECT_TRUE(top_level->filename().string().starts_with("video-"));
  EXPECT_EQ(top_level->extension(), ".mp4");
  EXPECT_EQ(file_text(*top_level), "video bytes");
  auto encoded = generate_video(media, "clip", std::nullopt, options_);
  ASSERT_TRUE(encoded) << encoded.error();
  EXPECT_EQ(file_text(*encoded), "vid");
  EXPECT_EQ(generate_video(media, "clip", std::nullopt, options_).error(), R"(无法解析视频响应: {"status":"queued"})");

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].target, "/v1/videos/generations");
  EXPECT_EQ(requests[0].body, R"({"model":"model-vid","prompt":"clip"})");
}

TEST_F(MediaCallsTest, SpeechAndTranscription) {
  const auto media = media_at(server_);
  server_.push(ScriptedResponse::text(200, "mp3 bytes", "audio/mpeg"));
  server_.push(ScriptedResponse::json(200, R"({"text":"  hello there \n"})"));
  server_.push(ScriptedResponse::text(200, "\n plain transcript \n"));
  server_.push(ScriptedResponse::text(500, "down"));

  auto speech = synthesize_speech(media, " say this ", " ", std::nullopt, options_);
  ASSERT_TRUE(speech) << speech.error();
  EXPECT_TRUE(speech->filename().string().starts_with("speech-"));
  EXPECT_EQ(speech->extension(), ".mp3");
  EXPECT_EQ(file_text(*speech), "mp3 bytes");

  std::ofstream(dir_ / "voice note.wav", std::ios::binary) << std::string("RIFF\0\0WAVE", 10);
  EXPECT_EQ(transcribe_audio(media, dir_ / "voice note.wav", std::nullopt, options_), "hello there");
  EXPECT_EQ(transcribe_audio(media, dir_ / "voice note.wav", std::nullopt, options_), "plain transcript");
  EXPECT_EQ(transcribe_audio(media, dir_ / "voice note.wav", std::nullopt, options_).error(),
            "转写 API HTTP 500 Internal Server Error: down");

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].target, "/v1/audio/speech");
  EXPECT_EQ(requests[0].body, R"({"input":"say this","model":"model-aud","response_format":"mp3","voice":"alloy"})");

  // The audio profile's speech path serves speech; transcription goes to its own path.
  const RecordedRequest& upload = requests[1];
  EXPECT_EQ(upload.target, "/v1/audio/transcriptions");
  EXPECT_EQ(upload.header("Authorization"), "Bearer sk-test");
  const std::string type(upload.header("Content-Type").value_or(""));
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
  const std::string boundary = type.substr(type.find('=') + 1);
  EXPECT_EQ(upload.body, "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nmodel-aud\r\n--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"voice note.wav\"\r\n"
                             "Content-Type: audio/wav\r\n\r\n" +
                             std::string("RIFF\0\0WAVE", 10) + "\r\n--" + boundary + "--\r\n");
  EXPECT_TRUE(log_holds("(tts)"));
  EXPECT_TRUE(log_holds("(transcribe)"));
}

TEST_F(MediaCallsTest, OutputFilesAndLoggedAddresses) {
  MediaCallOptions defaults;
  auto saved = save_media_output("bytes", "image", "png", defaults);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->parent_path(), base::data_dir() / "ai" / "media-out");
  auto again = save_media_output("bytes", "image", "png", defaults);
  ASSERT_TRUE(again);
  EXPECT_NE(*saved, *again);

  auto media = media_at(server_);
  media.image.profiles[0].base_url = fmt::format("http://user:pw@127.0.0.1:{}/", server_.port());
  server_.push(ScriptedResponse::json(200, R"({"data":[{"b64_json":"YQ=="}]})"));
  ASSERT_TRUE(generate_image(media, "cat", std::nullopt, std::nullopt, options_));
  EXPECT_TRUE(log_holds(fmt::format("POST http://127.0.0.1:{}/v1/images/generations (image generate)", server_.port())));
  EXPECT_FALSE(log_holds("user:pw"));
}

}  // namespace
}  // namespace zelt::media
