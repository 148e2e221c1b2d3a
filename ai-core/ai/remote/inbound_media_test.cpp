// Pictures from chat messages against scripted loopback Telegram and Discord servers, cached as
// real files in the binary's temporary data directory: the content-type and size rules, the
// cache names and sweep, the collectors' texts and limits, and where the Discord bot token may go.
#include "ai/remote/inbound_media.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/log_lines_testing.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

namespace fs = std::filesystem;
using http::testing::Framing;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

const http::HttpClient& inbound_media_client() {
  static const http::HttpClient client(http::HttpClientOptions{.proxy = {.mode = http::ProxyMode::None}});
  return client;
}

ScriptedResponse inbound_media_image(std::string body, std::string type = "image/png",
                                     Framing framing = Framing::ContentLength) {
  ScriptedResponse response = ScriptedResponse::text(200, body, std::move(type));
  response.framing = framing;
  if (framing == Framing::Chunked) response.body = {http::testing::Chunk{std::move(body)}};
  return response;
}

// A body without a Content-Type header: the caller's fallback type decides.
ScriptedResponse inbound_media_untyped(std::string body) {
  ScriptedResponse response;
  response.body = {http::testing::Send{std::move(body)}};
  return response;
}

std::expected<attachments::MessageAttachment, std::string> inbound_media_get(const ScriptedHttpServer& server,
                                                                             std::string_view fallback = "image/jpeg") {
  return download_image_to_cache(inbound_media_client(), server.url("/img"), std::nullopt, "pic", fallback);
}

TEST(InboundMediaNames, StemAndExtensionRules) {
  const struct {
    const char* hint;
    const char* type;
    std::string name;
  } cases[] = {
      {"图片 .jpg", "image/jpeg", "U____.jpg.jpg"},
      {"", "image/png", "U_image.png"},
      {"a-b.C9", "IMAGE/GIF", "U_a-b.C9.gif"},
      {"x", "image/bmp", "U_x.bmp"},
      {"x", "image/webp", "U_x.webp"},
      {"x", "image/svg+xml", "U_x.svg"},
      {"x", "image/x-icon", "U_x.jpg"},
      {"telegram-photo.jpg", "image/jpeg", "U_telegram-photo.jpg.jpg"},
      {"0123456789012345678901234567890123456789012345678901234567890123456789", "image/png",
       "U_0123456789012345678901234567890123456789012345678901234567890123.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint);
    EXPECT_EQ(cached_image_name("U", c.hint, c.type), c.name);
  }
}

TEST(InboundMediaDownload, ContentTypeStatusAndSizeRules) {
  ScriptedHttpServer server;
  server.push(inbound_media_image("PNG", "IMAGE/PNG; charset=x"));
  const auto png = inbound_media_get(server);
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png->path.extension(), ".png");
  EXPECT_EQ(png->kind, attachments::AttachmentKind::Image);
  EXPECT_EQ(png->path.parent_path(), remote_media_cache_dir().value());
  EXPECT_EQ(png->name, png->path.filename().string());
  EXPECT_EQ(zelt::testing::read_file(png->path), "PNG");
  struct stat info {};
  ASSERT_EQ(::stat(png->path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "the cache folder is private";

  const std::string limit(kInboundImageLimit, 'x');
  const std::string over(kInboundImageLimit + 1, 'x');
  const std::string too_large = "响应体过大（>4194304 字节）";
  const struct {
    const char* what;
    ScriptedResponse response;
    std::string fallback;
    std::string outcome;  // the error text, or the cached file's extension
  } cases[] = {
      {"the limit with a length", inbound_media_image(limit), "image/jpeg", ".png"},
      {"the limit without a length", inbound_media_image(limit, "image/png", Framing::Chunked), "image/jpeg", ".png"},
      {"one over with a length", inbound_media_image(over), "image/jpeg", too_large},
      {"one over without a length", inbound_media_image(over, "image/png", Framing::Chunked), "image/jpeg", too_large},
      {"not an image", inbound_media_image("<html>", "text/html; charset=utf-8"), "image/jpeg",
       "非图片类型: text/html"},
      {"a header that is not ASCII takes the fallback", inbound_media_image("x", "image/pngé"), "image/gif", ".gif"},
      {"a refused status", ScriptedResponse::text(404, "no"), "image/jpeg", "下载 HTTP 404 Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.push(c.response);
    const auto got = inbound_media_get(server, c.fallback);
    EXPECT_EQ(got ? got->path.extension().string() : got.error(), c.outcome);
    if (got) {
      EXPECT_EQ(fs::file_size(got->path), c.outcome == ".png" ? kInboundImageLimit : 1u);
    }
  }
  // Nothing listens: the transport's failure.
  const auto refused = download_image_to_cache(inbound_media_client(), "http://127.0.0.1:1/x", std::nullopt, "", "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("下载失败: ", 0), 0u) << refused.error();
}

TEST(InboundMediaSweep, HourlyAndOnlyFilesOlderThanSevenDays) {
  const fs::path folder = remote_media_cache_dir().value();
  const auto real_now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  // Two hours ahead of the clock: past any sweep this process made already.
  const std::int64_t now = real_now + 2 * kMediaSweepInterval;
  zelt::testing::write_file(folder / "old.png", "o");
  zelt::testing::write_file(folder / "fresh.png", "f");
  fs::last_write_time(folder / "old.png", fs::file_time_type::clock::now() - std::chrono::hours(24 * 7));
  EXPECT_TRUE(sweep_media_cache(folder, now));
  EXPECT_FALSE(fs::exists(folder / "old.png"));
  EXPECT_TRUE(fs::exists(folder / "fresh.png"));
  fs::last_write_time(folder / "fresh.png", fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));
  EXPECT_FALSE(sweep_media_cache(folder, now + kMediaSweepInterval - 1)) << "within the hour";
  EXPECT_TRUE(fs::exists(folder / "fresh.png"));
  EXPECT_TRUE(sweep_media_cache(folder, now + kMediaSweepInterval));
  EXPECT_FALSE(fs::exists(folder / "fresh.png"));
}

class InboundMediaTelegram : public ::testing::Test {
 protected:
  static ScriptedResponse file_path(std::string_view path) {
    return ScriptedResponse::json(200, json{{"ok", true}, {"result", {{"file_path", path}}}}.dump());
  }
  CollectedAttachments collect(const json& message) {
    return collect_telegram_attachments(message, "T0KEN", inbound_media_client());
  }

  ScriptedHttpServer server;
  zelt::testing::ScopedEnv base{"ZELT_TELEGRAM_API_BASE", server.url("")};
};

TEST_F(InboundMediaTelegram, TheLargestPhotoOrAnImageDocumentAndNotesForFailures) {
  server.push(file_path("photos/file_7.jpg"));
  server.push(inbound_media_untyped("JPEG"));
  const auto photo = collect(json::parse(
      R"({"caption":"看这个","text":"ignored","photo":[{"file_id":"small"},{"file_id":"big"}]})"));
  EXPECT_EQ(photo.text, "看这个");
  ASSERT_EQ(photo.images.size(), 1u) << photo.text;
  EXPECT_TRUE(photo.images[0].name.ends_with("_telegram-photo.jpg.jpg")) << photo.images[0].name;
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/botT0KEN/getFile?file_id=big");
  EXPECT_EQ(requests[1].target, "/file/botT0KEN/photos/file_7.jpg");

  // A failed photo with a caption: the caption and the note on its own line, no picture.
  server.push(ScriptedResponse::json(400, R"({"ok":false,"description":"Bad Request: file is too big"})"));
  const auto failed = collect(json::parse(R"({"caption":"图","photo":[{"file_id":"p"}]})"));
  EXPECT_EQ(failed.text, "图\n（图片下载失败: Bad Request: file is too big）");
  EXPECT_TRUE(failed.images.empty());
  server.push(ScriptedResponse::json(200, R"({"ok":false})"));
  EXPECT_EQ(collect(json::parse(R"({"photo":[{"file_id":"p"}]})")).text, "（图片下载失败: getFile 失败）");
  server.push(ScriptedResponse::json(200, R"({"ok":true,"result":{}})"));
  EXPECT_EQ(collect(json::parse(R"({"document":{"mime_type":"IMAGE/png","file_id":"d"}})")).text,
            "\n（图片下载失败: getFile 无 file_path）");

  // An image document keeps its file name as the hint; a document of another type is not fetched.
  server.push(file_path("documents/scan"));
  server.push(inbound_media_untyped("RAW"));
  const auto document = collect(json::parse(
      R"({"text":"scan","document":{"mime_type":"image/webp","file_id":"d","file_name":"扫描.webp"}})"));
  ASSERT_EQ(document.images.size(), 1u) << document.text;
  EXPECT_TRUE(document.images[0].name.ends_with("___.webp.jpg")) << "no extension in the path: the jpg fallback";
  const std::size_t before = server.requests().size();
  const auto other = collect(json::parse(R"({"text":"t","caption":5,"document":{"mime_type":"application/pdf","file_id":"x"}})"));
  EXPECT_EQ(other.text, "");
  EXPECT_EQ(server.requests().size(), before);
}

class InboundMediaDiscord : public ::testing::Test {
 protected:
  CollectedAttachments collect(const json& attachments) {
    return collect_discord_attachments(json{{"content", "hi"}, {"attachments", attachments}}, "B0T",
                                       inbound_media_client());
  }
  static json attachment(const std::string& url, std::optional<std::string> type = "image/png") {
    json entry = {{"url", url}, {"filename", "f.png"}};
    if (type) entry["content_type"] = *type;
    return entry;
  }

  ScriptedHttpServer discord;
  ScriptedHttpServer elsewhere;
  zelt::testing::ScopedEnv base{"ZELT_DISCORD_API_BASE", discord.url("")};
};

TEST_F(InboundMediaDiscord, AtMostFourImagesAndTheTokenOnlyForDiscord) {
  for (int i = 0; i < 4; ++i) discord.push(inbound_media_image("img" + std::to_string(i)));
  json list = json::array({attachment(discord.url("/doc.pdf"), "application/pdf"),
                           {{"filename", "no-url.png"}}, attachment(discord.url("/empty"), "")});
  for (int i = 0; i < 6; ++i) list.push_back(attachment(discord.url("/a" + std::to_string(i)), std::nullopt));
  const auto got = collect(list);
  EXPECT_EQ(got.text, "hi");
  ASSERT_EQ(got.images.size(), 4u);
  const auto requests = discord.requests();
  ASSERT_EQ(requests.size(), 4u) << "the PDF, the entry without an address and the empty type are skipped";
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].target, "/a" + std::to_string(i));
    EXPECT_EQ(requests[i].header("Authorization"), "Bot B0T");
  }
  // No content type: cached as the JPEG it is taken for.
  EXPECT_EQ(got.images[0].path.extension(), ".png") << "the server's own type wins over the default";
}

TEST_F(InboundMediaDiscord, AddressesFromThePayloadPassTheGuardAndGetNoToken) {
  // Another port of the allow-listed host is fetched, without the token.
  elsewhere.push(inbound_media_image("other"));
  // A name for a loopback address is internal and refused, as is a redirect to one.
  const std::string internal = "http://localhost:" + std::to_string(elsewhere.port()) + "/x";
  ScriptedResponse redirect{302, "", {{"Location", internal}}};
  discord.push(redirect);
  const auto got = collect(json::array({attachment(elsewhere.url("/o")), attachment(internal),
                                        attachment(discord.url("/moved"))}));
  ASSERT_EQ(got.images.size(), 1u);
  const auto reached = elsewhere.requests();
  ASSERT_EQ(reached.size(), 1u) << "neither the internal name nor the redirect reached it";
  EXPECT_EQ(reached[0].target, "/o");
  EXPECT_FALSE(reached[0].header("Authorization").has_value());
  ASSERT_EQ(discord.requests().size(), 1u);
  EXPECT_EQ(discord.requests()[0].header("Authorization"), "Bot B0T");
}

TEST(InboundMediaHttp, AtMostFourDecodedImagesAndFailuresLogged) {
  const config::testing::LogLines log;
  std::vector<HttpWireAttachment> posted = {
      {"document", "text/plain", "aGk="},  {"image", "image/png", "not base64!"}, {"file", "image/gif", "R0lG"},
      {"image", "application/x", "AAAA"}, {"image", "image/png", "iVBO"},        {"file", "IMAGE/PNG", "AAAA"},
      {"image", "image/png", "AAAA"},     {"image", "image/png", "AAAA"},
  };
  const auto images = collect_http_image_attachments(posted);
  ASSERT_EQ(images.size(), 4u);
  EXPECT_EQ(images[0].path.extension(), ".gif");
  EXPECT_EQ(zelt::testing::read_file(images[0].path), "GIF");
  EXPECT_EQ(images[3].path.filename().string().substr(images[3].path.filename().string().rfind('-')), "-3.png");
  EXPECT_EQ(log.count("HTTP 附件解码失败: 附件解码失败: "), 1u);
}

}  // namespace
}  // namespace zelt::remote
