#include "ai/remote/inbound_media.hpp"

#include <atomic>
#include <charconv>
#include <chrono>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/remote/platform_endpoints.hpp"
#include "ai/session/attachment_check.hpp"
#include "ai/web/address_guard.hpp"
#include "ai/web/fetch_checked.hpp"
#include "base/atomic_write.hpp"
#include "base/http/url_parts.hpp"
#include "base/paths.hpp"
#include "base/private_folders.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"

namespace zelt::remote {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::chrono::seconds kImageDownloadTimeout{30};
constexpr std::chrono::seconds kGetFileTimeout{15};
constexpr std::size_t kStemChars = 64;

std::atomic<std::int64_t> g_last_sweep{0};

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string too_large() { return fmt::format("响应体过大（>{} 字节）", kInboundImageLimit); }

// The header's content type when it is visible ASCII and tabs only, cut at ";" and trimmed.
std::optional<std::string> header_content_type(const http::Headers& headers) {
  const auto value = http::find_header(headers, "Content-Type");
  if (!value) return std::nullopt;
  for (const char c : *value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  return std::string(base::trim_unicode_space(value->substr(0, value->find(';'))));
}

// Reads the head and at most one byte over the limit of the body, then stops.
class CappedImageReceiver : public http::StreamReceiver {
 public:
  explicit CappedImageReceiver(std::string_view fallback) : fallback_(fallback) {}

  http::StreamControl on_head(const http::ResponseHead& head) override {
    head_ = head;
    if (head.status < 200 || head.status > 299) return refuse(fmt::format("下载 HTTP {}", http::status_text(head.status)));
    content_type_ = header_content_type(head.headers).value_or(fallback_);
    if (!base::ascii_lower(content_type_).starts_with("image/"))
      return refuse(fmt::format("非图片类型: {}", content_type_));
    if (const auto length = http::find_header(head.headers, "Content-Length")) {
      std::uint64_t announced = 0;
      const auto text = base::trim_unicode_space(*length);
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), announced);
      if (error == std::errc() && end == text.data() + text.size() && announced > kInboundImageLimit)
        return refuse(too_large());
    }
    return http::StreamControl::Continue;
  }
  http::StreamControl on_body(std::string_view bytes) override {
    body_.append(bytes.substr(0, kInboundImageLimit + 1 - body_.size()));
    if (body_.size() > kInboundImageLimit) return refuse(too_large());
    return http::StreamControl::Continue;
  }

  const std::optional<std::string>& refusal() const { return refusal_; }
  const std::string& content_type() const { return content_type_; }
  std::string& body() { return body_; }

 private:
  http::StreamControl refuse(std::string text) {
    refusal_ = std::move(text);
    return http::StreamControl::Stop;
  }

  std::string fallback_;
  std::optional<http::ResponseHead> head_;
  std::optional<std::string> refusal_;
  std::string content_type_;
  std::string body_;
};

// Whether the bot token may go to `url`: the configured Discord API host (scheme, host and port
// alike) or Discord's attachment host over https.
bool discord_token_host(std::string_view url) {
  const auto target = http::parse_absolute_url(url);
  if (!target) return false;
  const std::string host = base::ascii_lower(target->host);
  if (target->scheme == "https" && host == kDiscordAttachmentHost) return true;
  const auto configured = http::parse_absolute_url(platform_endpoint(PlatformEndpoint::DiscordApi));
  return configured && configured->scheme == target->scheme && base::ascii_lower(configured->host) == host &&
         configured->port == target->port;
}

std::string download_note(std::string_view error) { return fmt::format("（图片下载失败: {}）", error); }

}  // namespace

std::expected<fs::path, std::string> remote_media_cache_dir() {
  const fs::path folder = base::data_dir() / "ai" / "remote-media-cache";
  if (auto made = base::create_private_folders(folder); !made) return std::unexpected(made.error().message);
  return folder;
}

std::string cached_image_name(std::string_view uuid, std::string_view name_hint, std::string_view content_type) {
  std::string stem;
  std::size_t chars = 0;
  base::for_each_code_point(base::decode_utf8_lossy(name_hint), [&](char32_t c) {
    if (chars++ >= kStemChars) return;
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    stem += kept ? static_cast<char>(c) : '_';
  });
  if (stem.empty()) stem = "image";
  const std::string type = base::ascii_lower(content_type);
  std::string_view extension = "jpg";
  if (type == "image/png") extension = "png";
  else if (type == "image/gif") extension = "gif";
  else if (type == "image/bmp") extension = "bmp";
  else if (type == "image/webp") extension = "webp";
  else if (type == "image/svg+xml") extension = "svg";
  return fmt::format("{}_{}.{}", uuid, stem, extension);
}

bool sweep_media_cache(const fs::path& folder, std::int64_t now) {
  std::int64_t last = g_last_sweep.load();
  if (now - last < kMediaSweepInterval || !g_last_sweep.compare_exchange_strong(last, now)) return false;
  const auto cutoff = fs::file_time_type::clock::now() - std::chrono::seconds(unix_now() - now + kMediaCacheMaxAge);
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    const auto modified = it->last_write_time(ignored);
    if (!ignored && modified < cutoff) fs::remove(it->path(), ignored);
  }
  return true;
}

std::expected<attachments::MessageAttachment, std::string> download_image_to_cache(
    const http::HttpClient& client, std::string_view url, std::optional<std::string_view> authorization,
    std::string_view name_hint, std::string_view fallback_content_type, const web::FetchGuard* guard) {
  http::HttpRequest request;
  request.url = std::string(url);
  request.timeout = kImageDownloadTimeout;
  if (authorization) request.headers.push_back({"Authorization", std::string(*authorization)});
  CappedImageReceiver receiver(fallback_content_type);
  const auto streamed =
      guard ? web::fetch_checked_stream(client, std::move(request), receiver, *guard) : client.stream(request, receiver);
  if (receiver.refusal()) return std::unexpected(*receiver.refusal());
  if (!streamed)
    return std::unexpected(streamed.error().response_started ? streamed.error().full_text()
                                                             : fmt::format("下载失败: {}", streamed.error().full_text()));
  auto folder = remote_media_cache_dir();
  if (!folder) return std::unexpected(std::move(folder.error()));
  (void)sweep_media_cache(*folder, unix_now());
  const fs::path path = *folder / cached_image_name(base::uuid_v4(), name_hint, receiver.content_type());
  if (auto written = base::atomic_write_owner_only(path, receiver.body()); !written)
    return std::unexpected(std::move(written.error().message));
  return session::describe_image_file(path);
}

std::expected<attachments::MessageAttachment, std::string> download_telegram_file(const http::HttpClient& client,
                                                                                  std::string_view bot_token,
                                                                                  std::string_view file_id,
                                                                                  std::string_view name_hint) {
  const std::string base = telegram_api_base();
  auto address = http::append_query_pairs(fmt::format("{}/bot{}/getFile", base, bot_token),
                                          {{"file_id", std::string(file_id)}});
  if (!address) return std::unexpected(address.error().message);
  http::HttpRequest request;
  request.url = std::move(*address);
  request.timeout = kGetFileTimeout;
  const auto response = client.send(request);
  // The address holds the bot token: the transport's text is given without it.
  if (!response) return std::unexpected(response.error().message);
  const json body = json::parse(response->body, nullptr, false);
  if (body.is_discarded()) return std::unexpected(std::string("getFile 返回的不是 JSON"));
  if (!body.is_object() || body.value("ok", json()) != json(true)) {
    const auto description = body.is_object() ? body.find("description") : body.end();
    if (body.is_object() && description != body.end() && description->is_string())
      return std::unexpected(description->get<std::string>());
    return std::unexpected(std::string("getFile 失败"));
  }
  const json::json_pointer at("/result/file_path");
  if (!body.contains(at) || !body.at(at).is_string()) return std::unexpected(std::string("getFile 无 file_path"));
  const std::string file_path = body.at(at).get<std::string>();
  std::string extension = fs::path(file_path).extension().string();
  extension = extension.size() > 1 ? extension.substr(1) : "jpg";
  return download_image_to_cache(client, fmt::format("{}/file/bot{}/{}", base, bot_token, file_path), std::nullopt,
                                 name_hint, fmt::format("image/{}", extension));
}

CollectedAttachments collect_telegram_attachments(const json& message, std::string_view bot_token,
                                                  const http::HttpClient& client) {
  CollectedAttachments out;
  const auto text = message.contains("caption") ? message.find("caption") : message.find("text");
  if (text != message.end() && text->is_string()) out.text = text->get<std::string>();
  if (const auto photo = message.find("photo"); photo != message.end() && photo->is_array() && !photo->empty()) {
    const json& largest = photo->back();
    const auto id = largest.is_object() ? largest.find("file_id") : largest.end();
    if (largest.is_object() && id != largest.end() && id->is_string()) {
      auto image = download_telegram_file(client, bot_token, id->get<std::string>(), "telegram-photo.jpg");
      if (image) out.images.push_back(std::move(*image));
      else out.text += (out.text.empty() ? "" : "\n") + download_note(image.error());
    }
  }
  const auto document = message.find("document");
  if (out.images.empty() && document != message.end() && document->is_object()) {
    const auto mime = document->find("mime_type");
    const auto id = document->find("file_id");
    if (mime != document->end() && mime->is_string() && base::ascii_lower(mime->get<std::string>()).starts_with("image/") &&
        id != document->end() && id->is_string()) {
      const auto name = document->find("file_name");
      const std::string hint = name != document->end() && name->is_string() ? name->get<std::string>() : "telegram-image";
      auto image = download_telegram_file(client, bot_token, id->get<std::string>(), hint);
      if (image) out.images.push_back(std::move(*image));
      else out.text += "\n" + download_note(image.error());
    }
  }
  return out;
}

CollectedAttachments collect_discord_attachments(const json& message, std::string_view bot_token,
                                                 const http::HttpClient& client) {
  CollectedAttachments out;
  if (const auto content = message.find("content"); content != message.end() && content->is_string())
    out.text = content->get<std::string>();
  const auto list = message.find("attachments");
  if (list == message.end() || !list->is_array()) return out;
  // The configured Discord API host is the operator's own choice and may be fetched although it
  // is internal (a relay); every other address must be public.
  web::FetchGuard guard;
  if (const auto configured = http::parse_absolute_url(platform_endpoint(PlatformEndpoint::DiscordApi)))
    guard.allowlist.push_back(configured->host);
  for (const json& entry : *list) {
    if (out.images.size() >= kInboundImagesPerMessage) break;
    if (!entry.is_object()) continue;
    const auto url = entry.find("url");
    if (url == entry.end() || !url->is_string()) continue;
    std::string type = "image/jpeg";
    if (const auto given = entry.find("content_type"); given != entry.end() && given->is_string()) {
      type = given->get<std::string>();
      if (type.empty()) continue;
    }
    if (!base::ascii_lower(type).starts_with("image/")) continue;
    const auto name = entry.find("filename");
    const std::string hint = name != entry.end() && name->is_string() ? name->get<std::string>() : "discord-image";
    const std::string address = url->get<std::string>();
    const std::string authorization = fmt::format("Bot {}", bot_token);
    auto image = download_image_to_cache(
        client, address,
        discord_token_host(address) ? std::optional<std::string_view>(authorization) : std::nullopt, hint, type,
        &guard);
    if (image) out.images.push_back(std::move(*image));
  }
  return out;
}

std::vector<attachments::MessageAttachment> collect_http_image_attachments(
    std::span<const HttpWireAttachment> attachments) {
  std::vector<attachments::MessageAttachment> images;
  const std::string batch = attachments::new_attachment_batch();
  for (const HttpWireAttachment& entry : attachments) {
    if (images.size() >= kInboundImagesPerMessage) break;
    if (entry.kind != "image" && !entry.mime.starts_with("image/")) continue;
    auto saved = attachments::save_incoming_attachment(entry.kind, entry.mime, entry.data, images.size(), batch);
    if (saved) images.push_back(std::move(*saved));
    else log::warn("remote.media", "HTTP 附件解码失败: " + saved.error());
  }
  return images;
}

}  // namespace zelt::remote
