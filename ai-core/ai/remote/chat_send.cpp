#include "ai/remote/chat_send.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/remote/md_adapt.hpp"
#include "ai/remote/platform_endpoints.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"

namespace zelt::remote {
namespace {

using nlohmann::json;

constexpr std::string_view kTelegramTarget = "telegram";
constexpr auto kPieceGap = std::chrono::milliseconds(120);
constexpr auto kMessageTimeout = std::chrono::seconds(10);
constexpr auto kUploadTimeout = std::chrono::seconds(120);

// The byte offset just after the first `chars` characters of `text` (its size when shorter).
std::size_t offset_after_chars(std::string_view text, std::size_t chars) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < chars && at < text.size(); ++n) at += base::decode_utf8_at(text, at).length;
  return at;
}

void pause_between_pieces() { std::this_thread::sleep_for(kPieceGap); }

std::expected<http::HttpResponse, http::TransportError> post_json(const http::HttpClient& client,
                                                                  std::string_view address, const json& body,
                                                                  http::Headers extra_headers = {}) {
  return post_json_body(client, address, body, kMessageTimeout, std::move(extra_headers));
}

std::optional<json> reply_json(const std::expected<http::HttpResponse, http::TransportError>& response) {
  if (!response) return std::nullopt;
  auto parsed = json::parse(response->body, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

bool reply_ok(const std::optional<json>& reply) {
  return reply && reply->is_object() && reply->value("ok", json()).is_boolean() && reply->at("ok").get<bool>();
}

// The Markdown source cut into pieces of at most 2925 characters at line ends; a code fence
// open at a cut is closed at the end of the piece and opened again, with its info text, at the
// start of the next, so that every piece renders whole code blocks.
std::vector<std::string> markdown_pieces(std::string_view source) {
  struct OpenFence {
    std::string run;
    std::string info;
  };
  auto fence_of = [](std::string_view line) -> std::optional<OpenFence> {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty() || (line[0] != '`' && line[0] != '~')) return std::nullopt;
    std::size_t n = 0;
    while (n < line.size() && line[n] == line[0]) ++n;
    if (n < 3) return std::nullopt;
    return OpenFence{std::string(line.substr(0, n)), std::string(base::trim_unicode_space(line.substr(n)))};
  };

  std::vector<std::string> pieces;
  std::string piece;
  std::size_t piece_chars = 0;
  std::optional<OpenFence> open;
  std::string_view last_line;
  auto finish = [&] {
    pieces.push_back(std::move(piece));
    piece.clear();
    piece_chars = 0;
  };
  auto append = [&](std::string_view text) {
    piece += text;
    piece_chars += base::count_code_points(text);
  };
  auto too_long_with = [&](std::size_t line_chars) {
    return !piece.empty() && piece_chars + line_chars > kTelegramMarkdownPieceLimit;
  };

  std::size_t start = 0;
  while (start < source.size()) {
    auto end = source.find('\n', start);
    end = end == std::string_view::npos ? source.size() : end + 1;
    const auto line = source.substr(start, end - start);
    start = end;
    const auto line_chars = base::count_code_points(line);
    auto fence = fence_of(line);
    if (fence && !open) {
      if (too_long_with(line_chars)) finish();
      append(line);
      open = std::move(fence);
    } else if (fence) {
      append(line);
      open.reset();
      if (piece_chars > kTelegramMarkdownPieceLimit) finish();
    } else {
      if (too_long_with(line_chars)) {
        if (open) {
          if (!piece.ends_with('\n')) piece += '\n';
          piece += open->run + "\n";
          finish();
          append(open->run + open->info + "\n");
        } else {
          finish();
        }
      }
      append(line);
    }
    last_line = line;
  }
  if (!piece.empty()) {
    auto last = last_line;
    while (last.ends_with('\n')) last.remove_suffix(1);
    while (last.ends_with('\r')) last.remove_suffix(1);
    // A fence left open at the end is closed (with backticks, whatever opened it); the line feed
    // before the closer is added only when missing, so the code gains no blank line.
    if (open && !fence_of(last)) piece += piece.ends_with('\n') ? "```\n" : "\n```\n";
    finish();
  }
  return pieces;
}

// Runs of exactly `limit` characters (the last one shorter).
std::vector<std::string> hard_cut(std::string_view text, std::size_t limit) {
  std::vector<std::string> runs;
  while (!text.empty()) {
    const auto at = offset_after_chars(text, limit);
    runs.emplace_back(text.substr(0, at));
    text.remove_prefix(at);
  }
  return runs;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// A refused HTML piece as plain text: tags dropped, the common entities turned back.
std::string html_piece_as_plain(std::string_view html) {
  std::string out;
  bool in_tag = false;
  for (char c : html) {
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag) out += c;
  }
  replace_all(out, "&amp;", "&");
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  replace_all(out, "&quot;", "\"");
  return out;
}

std::string_view media_method(std::string_view field) {
  if (field == "photo") return "sendPhoto";
  if (field == "audio") return "sendAudio";
  if (field == "video") return "sendVideo";
  if (field == "document") return "sendDocument";
  return {};
}

std::string_view content_type_for(const std::filesystem::path& path) {
  auto extension = path.extension().string();
  for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".png", "image/png"},   {".gif", "image/gif"},
      {".webp", "image/webp"}, {".bmp", "image/bmp"},  {".svg", "image/svg+xml"}, {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},  {".oga", "audio/ogg"},   {".opus", "audio/opus"}, {".wav", "audio/wav"},
      {".m4a", "audio/mp4"},  {".flac", "audio/flac"}, {".mp4", "video/mp4"},   {".mov", "video/quicktime"},
      {".webm", "video/webm"}, {".mkv", "video/x-matroska"}, {".pdf", "application/pdf"},
      {".txt", "text/plain"}, {".md", "text/markdown"}, {".json", "application/json"}, {".csv", "text/csv"},
      {".zip", "application/zip"}, {".html", "text/html"}};
  for (auto [ext, type] : kTypes)
    if (extension == ext) return type;
  return "application/octet-stream";
}

// A form field name or file name inside a quoted header parameter.
std::string form_quoted(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"') out += "%22";
    else if (c == '\r' || c == '\n') out += ' ';
    else out += c;
  }
  return out;
}

// The bytes of the regular file at `path`, or why it could not be read. Only regular files are
// uploaded: a directory, a device or a pipe would block or send something nobody generated.
std::expected<std::string, std::string> read_upload(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return std::unexpected(ec.message());
  if (!std::filesystem::is_regular_file(status)) return std::unexpected(std::string("not a regular file"));
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string("cannot open file"));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::unexpected(std::string("read error"));
  return bytes.str();
}

}  // namespace

std::expected<http::HttpResponse, http::TransportError> post_json_body(const http::HttpClient& client,
                                                                       std::string_view address, const json& body,
                                                                       std::chrono::milliseconds timeout,
                                                                       http::Headers extra_headers) {
  http::HttpRequest request;
  request.method = http::Method::Post;
  request.url = std::string(address);
  request.headers = std::move(extra_headers);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = body.dump();
  request.timeout = timeout;
  return client.send(request);
}

std::vector<std::string> split_text_chunks(std::string_view text, std::size_t max_chars) {
  if (max_chars == 0) return {std::string(text)};
  std::vector<std::string> chunks;
  std::string_view rest = text;
  while (base::count_code_points(rest) > max_chars) {
    auto cut = offset_after_chars(rest, max_chars);
    if (const auto feed = rest.substr(0, cut).rfind('\n'); feed != std::string_view::npos && feed > 0) cut = feed;
    const auto part = rest.substr(0, cut);
    if (!base::is_unicode_blank(part)) chunks.emplace_back(base::trim_unicode_space_end(part));
    rest.remove_prefix(cut);
    while (rest.starts_with('\n')) rest.remove_prefix(1);
  }
  if (!rest.empty()) chunks.emplace_back(rest);
  if (chunks.empty()) chunks.emplace_back();
  return chunks;
}

std::optional<json> telegram_post_message(const http::HttpClient& client, std::string_view address,
                                          std::int64_t chat_id, std::string_view text,
                                          std::optional<std::string_view> parse_mode, ForceReply force_reply) {
  json body = {{"chat_id", chat_id}, {"text", std::string(text)}, {"disable_web_page_preview", true}};
  if (parse_mode) body["parse_mode"] = std::string(*parse_mode);
  if (force_reply == ForceReply::On) body["reply_markup"] = {{"force_reply", true}, {"selective", true}};
  return reply_json(post_json(client, address, body));
}

bool telegram_send_message(const http::HttpClient& client, std::string_view address, std::int64_t chat_id,
                           std::string_view text, std::optional<std::string_view> parse_mode, ForceReply force_reply) {
  const auto reply = telegram_post_message(client, address, chat_id, text, parse_mode, force_reply);
  if (!reply) return false;
  if (reply_ok(reply)) return true;
  std::string description = "unknown";
  if (reply->is_object() && reply->contains("description") && reply->at("description").is_string())
    description = reply->at("description").get<std::string>();
  log::warn(kTelegramTarget, fmt::format("sendMessage 被拒: {}", description));
  return false;
}

bool telegram_send_plain(const http::HttpClient& client, std::string_view address, std::int64_t chat_id,
                         std::string_view text, ForceReply force_reply) {
  const auto chunks = split_text_chunks(text, kTelegramMessageLimit);
  bool any_sent = false;
  bool any_failed = false;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i > 0) pause_between_pieces();
    if (base::is_unicode_blank(chunks[i])) continue;
    const auto marker = i + 1 == chunks.size() ? force_reply : ForceReply::Off;
    if (telegram_send_message(client, address, chat_id, chunks[i], std::nullopt, marker)) {
      any_sent = true;
    } else {
      log::warn(kTelegramTarget, fmt::format("分片 {}/{} 发送失败（{} 字符）", i + 1, chunks.size(),
                                             base::count_code_points(chunks[i])));
      any_failed = true;
    }
  }
  return any_sent && !any_failed;
}

bool telegram_send_markdown(const http::HttpClient& client, std::string_view address, std::int64_t chat_id,
                            std::string_view text, TelegramFormat format, ForceReply force_reply) {
  if (format == TelegramFormat::Plain) return telegram_send_plain(client, address, chat_id, text, force_reply);
  const auto whole = adapt_markdown(text, MarkdownTarget::TelegramHtml);
  std::vector<std::string> pieces;
  if (base::count_code_points(whole) <= kTelegramMessageLimit) {
    pieces.push_back(whole);
  } else {
    for (const auto& source : markdown_pieces(text)) {
      const auto html = adapt_markdown(source, MarkdownTarget::TelegramHtml);
      // The hard cut may split a tag or an entity; Telegram then refuses the piece and the plain
      // fallback below delivers it readable.
      for (auto& run : hard_cut(html, kTelegramMessageLimit)) pieces.push_back(std::move(run));
    }
    if (pieces.empty()) pieces.push_back(whole);
  }
  bool delivered = true;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) pause_between_pieces();
    if (pieces[i].empty()) continue;
    const auto marker = i + 1 == pieces.size() ? force_reply : ForceReply::Off;
    if (telegram_send_message(client, address, chat_id, pieces[i], "HTML", marker)) continue;
    delivered = telegram_send_plain(client, address, chat_id, html_piece_as_plain(pieces[i]), marker) && delivered;
  }
  return delivered;
}

std::optional<std::int64_t> telegram_send_returning_id(const http::HttpClient& client, std::string_view address,
                                                       std::int64_t chat_id, std::string_view text) {
  const auto reply = telegram_post_message(client, address, chat_id, text, std::nullopt, ForceReply::Off);
  if (!reply_ok(reply) || !reply->contains("result") || !reply->at("result").is_object()) return std::nullopt;
  const auto& result = reply->at("result");
  if (!result.contains("message_id")) return std::nullopt;
  const auto& id = result.at("message_id");
  if (id.is_number_integer()) return id.get<std::int64_t>();
  if (id.is_number_unsigned() && id.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(id.get<std::uint64_t>());
  return std::nullopt;
}

bool telegram_edit_message(const http::HttpClient& client, std::string_view address, std::int64_t chat_id,
                           std::int64_t message_id, std::string_view text) {
  const json body = {{"chat_id", chat_id},
                     {"message_id", message_id},
                     {"text", std::string(text)},
                     {"disable_web_page_preview", true}};
  return reply_ok(reply_json(post_json(client, address, body)));
}

bool telegram_send_media(const http::HttpClient& client, std::string_view bot_address, std::int64_t chat_id,
                         std::string_view media_field, std::string_view file_path,
                         std::optional<std::string_view> caption) {
  const std::filesystem::path path(file_path);
  auto bytes = read_upload(path);
  if (!bytes) {
    log::warn(kTelegramTarget, fmt::format("读取文件失败: {}", bytes.error()));
    return false;
  }
  const auto method = media_method(media_field);
  if (method.empty()) {
    log::warn(kTelegramTarget, fmt::format("{} 发送失败: {}", media_field, "unknown media field"));
    return false;
  }
  auto file_name = path.filename().string();
  if (file_name.empty()) file_name = "file";

  std::string boundary = base::uuid_v4();
  std::erase(boundary, '-');
  boundary = "zelt-form-" + boundary;
  std::string body;
  auto text_part = [&](std::string_view name, std::string_view value) {
    body += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n", boundary, name, value);
  };
  text_part("chat_id", std::to_string(chat_id));
  body += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"; filename=\"{}\"\r\nContent-Type: {}\r\n\r\n",
                      boundary, form_quoted(media_field), form_quoted(file_name), content_type_for(path));
  body += *bytes;
  body += "\r\n";
  if (caption && !base::is_unicode_blank(*caption))
    text_part("caption", caption->substr(0, offset_after_chars(*caption, kTelegramCaptionLimit)));
  body += fmt::format("--{}--\r\n", boundary);

  http::HttpRequest request;
  request.method = http::Method::Post;
  request.url = fmt::format("{}/{}", bot_address, method);
  request.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
  request.body = std::move(body);
  request.timeout = kUploadTimeout;
  const auto response = client.send(request);
  if (!response) {
    log::warn(kTelegramTarget, fmt::format("{} 发送失败: {}", media_field, response.error().full_text()));
    return false;
  }
  if (reply_ok(reply_json(response))) return true;
  log::warn(kTelegramTarget, fmt::format("{} 发送被拒", media_field));
  return false;
}

std::expected<http::HttpResponse, http::TransportError> slack_post_message(const http::HttpClient& client,
                                                                           std::string_view bot_token,
                                                                           std::string_view channel_id,
                                                                           std::string_view text) {
  const json body = {{"channel", std::string(channel_id)}, {"text", std::string(text)}};
  return post_json(client, platform_endpoint(PlatformEndpoint::SlackApi) + "/chat.postMessage", body,
                   {{"Authorization", fmt::format("Bearer {}", bot_token)}});
}

}  // namespace zelt::remote
