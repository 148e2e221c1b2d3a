// Pictures chat users send, made into local image files the agent's turn can read: a Telegram
// photo or image document, the image attachments of a Discord message, and the base64 images of
// a chat request posted to the remote listener. Downloads land in the private cache folder
// `ai/remote-media-cache` of the data directory, which sweeps itself: at most once an hour per
// process, files older than seven days go.
//
// Every download blocks the calling worker's thread and reports failure as its text; no failure
// stops a message from being handled. Addresses from message payloads (Discord) pass the
// public-address check, redirects included, and the bot token goes only to the configured
// Discord API host or Discord's attachment host. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/attachments/attachments.hpp"
#include "ai/remote/remote_state_records.hpp"
#include "base/http/http_client.hpp"

namespace zelt::web {
struct FetchGuard;
}

namespace zelt::remote {

// Largest picture taken in, bytes; one byte more is read to tell an oversized body.
inline constexpr std::size_t kInboundImageLimit = 4194304;
// Images kept of one message.
inline constexpr std::size_t kInboundImagesPerMessage = 4;
inline constexpr std::int64_t kMediaSweepInterval = 3600;
inline constexpr std::int64_t kMediaCacheMaxAge = 604800;
// The host Discord serves message attachments from.
inline constexpr std::string_view kDiscordAttachmentHost = "cdn.discordapp.com";

// `ai/remote-media-cache` in the data directory, created (mode 0700) when missing; the file
// system's text when it cannot be.
std::expected<std::filesystem::path, std::string> remote_media_cache_dir();

// "{uuid}_{stem}.{ext}": the stem is `name_hint` with every character but ASCII letters, digits,
// "-" and "." made "_", cut to 64 characters ("image" when empty); the extension by the lower-cased
// content type (png, gif, bmp, webp, svg; jpg for everything else).
std::string cached_image_name(std::string_view uuid, std::string_view name_hint, std::string_view content_type);

// Deletes the cache folder's entries last modified before `now` minus seven days, when at least
// an hour has passed since the process's last sweep and this caller wins the compare-and-swap of
// the last-sweep time (0 at process start). `now` is Unix seconds. Errors are ignored. True when
// this call swept.
bool sweep_media_cache(const std::filesystem::path& folder, std::int64_t now);

// GETs `url` (30 seconds; `authorization` as the "Authorization" header when given; through the
// public-address check when `guard` is given) and caches the picture. The content type is the
// response's when it is visible ASCII (cut at ";", trimmed), else `fallback_content_type`; it
// must start with "image/". Errors: "下载失败: {}", "下载 HTTP {status and reason}",
// "非图片类型: {type}", "响应体过大（>4194304 字节）" (announced or read), a file-system text.
std::expected<attachments::MessageAttachment, std::string> download_image_to_cache(
    const http::HttpClient& client, std::string_view url, std::optional<std::string_view> authorization,
    std::string_view name_hint, std::string_view fallback_content_type, const web::FetchGuard* guard = nullptr);

// Telegram's getFile for `file_id` (15 seconds), then the download of its path under the Bot API
// base with the content type "image/{extension}" (jpg without one) as fallback. Errors: the
// request's text, Telegram's "description" (or "getFile 失败"), "getFile 无 file_path", or the
// download's.
std::expected<attachments::MessageAttachment, std::string> download_telegram_file(const http::HttpClient& client,
                                                                                  std::string_view bot_token,
                                                                                  std::string_view file_id,
                                                                                  std::string_view name_hint);

// A message's text to pass on and the pictures taken from it.
struct CollectedAttachments {
  std::string text;
  std::vector<attachments::MessageAttachment> images;
};

// The caption (else the text) and at most one picture: the largest photo size, else an image
// document. A failed download becomes the note "（图片下载失败: {error}）" in the text (after a
// line feed unless the text is empty and it was the photo).
CollectedAttachments collect_telegram_attachments(const nlohmann::json& message, std::string_view bot_token,
                                                  const http::HttpClient& client);

// The "content" and at most four image attachments in order (no content type counts as
// "image/jpeg", an empty one or a non-image is skipped); a failed download is dropped silently.
CollectedAttachments collect_discord_attachments(const nlohmann::json& message, std::string_view bot_token,
                                                 const http::HttpClient& client);

// At most four images of a posted chat request (kind "image" or a MIME type beginning "image/"),
// each decoded and stored with its position; a failure is logged (WARN "HTTP 附件解码失败: {}"
// on "remote.media") and does not count.
std::vector<attachments::MessageAttachment> collect_http_image_attachments(
    std::span<const HttpWireAttachment> attachments);

}  // namespace zelt::remote
