#include "ai/media/media_calls.hpp"

#include <system_error>

#include <fmt/format.h>

#include "ai/media/media_profiles.hpp"
#include "ai/secret_guard/binary_text.hpp"
#include "base/file_bytes.hpp"
#include "base/http/http_client.hpp"
#include "base/http/url_text.hpp"
#include "base/paths.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"

namespace zelt::media {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMediaCallsLog = "media_api";
constexpr std::string_view kMasterOff = "media_apis.enabled 未开启";

// The request address of `profile` with `default_path` for a blank path.
std::string request_url(const config::MediaApiProfile& profile, std::string_view default_path) {
  const std::string path = base::trimmed_unicode_space(profile.path);
  return join_url_path(profile.base_url, path.empty() ? default_path : std::string_view(path));
}

http::Header bearer(std::string_view api_key) { return {"Authorization", fmt::format("Bearer {}", api_key)}; }

std::expected<http::HttpResponse, std::string> exchange(http::HttpRequest request, const MediaCallOptions& options) {
  request.timeout = options.timeout;
  http::HttpClientOptions client_options;
  client_options.timeout = options.timeout;
  http::HttpClient client(client_options);
  auto response = client.send(request);
  if (!response) return std::unexpected(response.error().full_text());
  return std::move(*response);
}

std::expected<http::HttpResponse, std::string> post(const std::string& url, const config::MediaApiProfile& profile,
                                                    std::string content_type, std::string body,
                                                    std::string_view what, const MediaCallOptions& options) {
  http::HttpRequest request;
  request.method = http::Method::Post;
  request.url = url;
  request.headers = {bearer(profile.api_key), {"Content-Type", std::move(content_type)}};
  request.body = std::move(body);
  log::info(kMediaCallsLog, fmt::format("POST {} ({})", http::strip_url_credentials(url), what));
  return exchange(std::move(request), options);
}

// The reply of a successful exchange; a failed one, or a status outside 200–299 as
// "{service} HTTP {status}: {body}".
std::expected<http::HttpResponse, std::string> answered(std::expected<http::HttpResponse, std::string> response,
                                                        std::string_view service) {
  if (response && !response->is_success())
    return std::unexpected(fmt::format("{} HTTP {}: {}", service, http::status_text(response->status), response->body));
  return response;
}

std::expected<http::HttpResponse, std::string> post_json(const std::string& url,
                                                         const config::MediaApiProfile& profile,
                                                         const nlohmann::json& body, std::string_view what,
                                                         std::string_view service, const MediaCallOptions& options) {
  return answered(post(url, profile, "application/json", body.dump(), what, options), service);
}

std::expected<nlohmann::json, std::string> parse_reply(const std::string& body) {
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  auto bytes = secret_guard::base64_decode(text);
  if (!bytes) return std::unexpected(std::move(bytes.error().message));
  return std::move(*bytes);
}

std::string_view audio_media_type(const fs::path& path) {
  const std::string extension = base::ascii_lower(path.extension().string());
  if (extension == ".mp3" || extension == ".mpga" || extension == ".mpeg") return "audio/mpeg";
  if (extension == ".wav") return "audio/wav";
  if (extension == ".m4a") return "audio/mp4";
  if (extension == ".mp4") return "video/mp4";
  if (extension == ".ogg" || extension == ".oga") return "audio/ogg";
  if (extension == ".flac") return "audio/flac";
  if (extension == ".webm") return "audio/webm";
  return "application/octet-stream";
}

// A quoted form-data parameter value: quotes and line breaks cannot end it early.
std::string form_quoted(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '"')
      out += "%22";
    else if (c == '\r' || c == '\n')
      out += ' ';
    else
      out += c;
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> download_media_bytes(std::string_view url, std::string_view api_key,
                                                             std::string_view profile_base_url,
                                                             const MediaCallOptions& options) {
  http::HttpRequest request;
  request.url = std::string(url);
  if (http::url_origin_key(url) == http::url_origin_key(profile_base_url)) request.headers.push_back(bearer(api_key));
  auto response = exchange(std::move(request), options);
  if (!response) return std::unexpected(std::move(response.error()));
  if (!response->is_success()) return std::unexpected(fmt::format("下载失败 HTTP {}", http::status_text(response->status)));
  return std::move(response->body);
}

std::expected<std::string, std::string> extract_media_bytes(const nlohmann::json& reply, std::string_view api_key,
                                                            std::string_view profile_base_url,
                                                            const MediaCallOptions& options) {
  if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_array() || reply["data"].empty())
    return std::unexpected(std::string("响应缺少 data[0]"));
  const auto& first = reply["data"][0];
  if (first.is_object() && first.contains("b64_json") && first["b64_json"].is_string())
    return decode_base64(first["b64_json"].get<std::string>());
  if (first.is_object() && first.contains("url") && first["url"].is_string())
    return download_media_bytes(first["url"].get<std::string>(), api_key, profile_base_url, options);
  return std::unexpected(std::string("响应中无 b64_json 或 url"));
}

std::expected<fs::path, std::string> save_media_output(std::string_view bytes, std::string_view prefix,
                                                       std::string_view extension, const MediaCallOptions& options) {
  const fs::path folder = options.output_folder.empty() ? base::data_dir() / "ai" / "media-out" : options.output_folder;
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  const fs::path path = folder / fmt::format("{}-{}.{}", prefix, base::uuid_v4(), extension);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  return path;
}

std::expected<fs::path, std::string> generate_image(const config::MediaApiSettings& media, std::string_view prompt,
                                                    std::optional<std::string_view> size,
                                                    std::optional<std::string_view> profile_id,
                                                    const MediaCallOptions& options) {
  if (!media.enabled) return std::unexpected(std::string(kMasterOff));
  if (!media.image.enabled) return std::unexpected(std::string("media_apis.image.enabled 未开启"));
  if (base::is_unicode_blank(prompt)) return std::unexpected(std::string("prompt 不能为空"));
  auto profile = select_media_profile(media.image, profile_id);
  if (!profile) return std::unexpected(std::move(profile.error()));
  const nlohmann::json body = {{"model", profile->model},
                               {"n", 1},
                               {"prompt", base::trimmed_unicode_space(prompt)},
                               {"response_format", "b64_json"},
                               {"size", size && !base::is_unicode_blank(*size) ? base::trimmed_unicode_space(*size)
                                                                              : "1024x1024"}};
  auto response =
      post_json(request_url(*profile, "v1/images/generations"), *profile, body, "image generate", "图片 API", options);
  if (!response) return std::unexpected(std::move(response.error()));
  auto reply = parse_reply(response->body);
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto bytes = extract_media_bytes(*reply, profile->api_key, profile->base_url, options);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return save_media_output(*bytes, "image", "png", options);
}

std::expected<fs::path, std::string> generate_video(const config::MediaApiSettings& media, std::string_view prompt,
                                                    std::optional<std::string_view> profile_id,
                                                    const MediaCallOptions& options) {
  if (!media.enabled) return std::unexpected(std::string(kMasterOff));
  if (base::is_unicode_blank(prompt)) return std::unexpected(std::string("prompt 不能为空"));
  auto profile = select_media_profile(media.video, profile_id);
  if (!profile) return std::unexpected(std::move(profile.error()));
  const nlohmann::json body = {{"model", profile->model}, {"prompt", base::trimmed_unicode_space(prompt)}};
  auto response =
      post_json(request_url(*profile, "v1/videos/generations"), *profile, body, "video generate", "视频 API", options);
  if (!response) return std::unexpected(std::move(response.error()));
  auto reply = parse_reply(response->body);
  if (!reply) return std::unexpected(std::move(reply.error()));

  const auto at = [&](const char* pointer) -> const nlohmann::json* {
    const nlohmann::json::json_pointer where(pointer);
    return reply->contains(where) ? &(*reply)[where] : nullptr;
  };
  const nlohmann::json* url = at("/data/0/url");
  if (!url) url = at("/url");
  std::expected<std::string, std::string> bytes = std::unexpected(fmt::format("无法解析视频响应: {}", response->body));
  if (url && url->is_string()) {
    bytes = download_media_bytes(url->get<std::string>(), profile->api_key, profile->base_url, options);
  } else if (const nlohmann::json* encoded = at("/data/0/b64_json"); encoded && encoded->is_string()) {
    bytes = decode_base64(encoded->get<std::string>());
  }
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return save_media_output(*bytes, "video", "mp4", options);
}

std::expected<std::string, std::string> transcribe_audio(const config::MediaApiSettings& media, const fs::path& audio,
                                                         std::optional<std::string_view> profile_id,
                                                         const MediaCallOptions& options) {
  if (!media.enabled) return std::unexpected(std::string(kMasterOff));
  std::error_code error;
  if (!fs::is_regular_file(audio, error)) return std::unexpected("音频文件不存在: " + audio.string());
  auto profile = select_media_profile(media.audio, profile_id);
  if (!profile) return std::unexpected(std::move(profile.error()));
  const std::string name = audio.has_filename() ? base::decode_utf8_lossy(audio.filename().string()) : "audio.mp3";
  auto content = base::read_file_bytes(audio);
  if (!content) return std::unexpected(std::move(content.error().message));
  if (!*content) return std::unexpected(std::error_code(ENOENT, std::generic_category()).message());

  std::string boundary = base::uuid_v4();
  std::erase(boundary, '-');
  boundary = "zelt-form-" + boundary;
  std::string body;
  body += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\n{}\r\n", boundary, profile->model);
  body += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{}\"\r\nContent-Type: {}\r\n\r\n",
                      boundary, form_quoted(name), audio_media_type(audio));
  body += **content;
  body += fmt::format("\r\n--{}--\r\n", boundary);

  const std::string path = base::trimmed_unicode_space(profile->path);
  const std::string url =
      join_url_path(profile->base_url, path.find("transcriptions") != std::string::npos ? std::string_view(path)
                                                                                         : "v1/audio/transcriptions");
  auto response = answered(
      post(url, *profile, "multipart/form-data; boundary=" + boundary, std::move(body), "transcribe", options),
      "转写 API");
  if (!response) return std::unexpected(std::move(response.error()));
  if (auto reply = parse_reply(response->body); reply && reply->is_object() && reply->contains("text") &&
                                                 (*reply)["text"].is_string())
    return base::trimmed_unicode_space((*reply)["text"].get<std::string>());
  return base::trimmed_unicode_space(response->body);
}

std::expected<fs::path, std::string> synthesize_speech(const config::MediaApiSettings& media, std::string_view text,
                                                       std::optional<std::string_view> voice,
                                                       std::optional<std::string_view> profile_id,
                                                       const MediaCallOptions& options) {
  if (!media.enabled) return std::unexpected(std::string(kMasterOff));
  if (base::is_unicode_blank(text)) return std::unexpected(std::string("text 不能为空"));
  auto profile = select_media_profile(media.audio, profile_id);
  if (!profile) return std::unexpected(std::move(profile.error()));
  const nlohmann::json body = {{"input", base::trimmed_unicode_space(text)},
                               {"model", profile->model},
                               {"response_format", "mp3"},
                               {"voice", voice && !base::is_unicode_blank(*voice) ? base::trimmed_unicode_space(*voice)
                                                                                 : "alloy"}};
  auto response = post_json(request_url(*profile, "v1/audio/speech"), *profile, body, "tts", "TTS API", options);
  if (!response) return std::unexpected(std::move(response.error()));
  return save_media_output(response->body, "speech", "mp3", options);
}

}  // namespace zelt::media
