#include "ai/builtin_tools/media_tools.hpp"

#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "ai/media/media_calls.hpp"
#include "base/text_truncate.hpp"

namespace zelt::tools::builtin {
namespace {

constexpr std::size_t kVisualCaptionChars = 200;
constexpr std::size_t kSpeechCaptionChars = 100;

std::mutex offer_mu;
MediaOfferSink offer_sink;  // guarded by offer_mu

// The action words are compared exactly: a JSON string is taken as it is, anything else is the
// default.
std::string word_or(const nlohmann::json& arguments, std::string_view key, std::string_view fallback) {
  return optional_str_arg(arguments, key).value_or(std::string(fallback));
}

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

std::string delivered_text(std::string_view head, const std::filesystem::path& path, bool deliver,
                           std::string_view queued, std::string_view not_queued) {
  return fmt::format("{}{}\n{}", head, path.string(), deliver ? queued : not_queued);
}

}  // namespace

void install_media_offer_sink(MediaOfferSink sink) {
  std::lock_guard lock(offer_mu);
  offer_sink = std::move(sink);
}

std::expected<std::string, std::string> media_required_arg(const nlohmann::json& arguments, std::string_view name) {
  if (auto text = optional_str_arg(arguments, name)) return std::move(*text);
  return std::unexpected(fmt::format("缺少参数 `{}`", name));
}

void offer_media_to_user(const std::filesystem::path& path, std::string caption, MediaOfferKind kind, bool deliver) {
  if (!deliver) return;
  MediaOfferSink sink;
  {
    std::lock_guard lock(offer_mu);
    sink = offer_sink;
  }
  if (sink) sink(path.string(), std::move(caption), kind);
}

std::expected<std::string, std::string> media_image(const nlohmann::json& arguments, const ToolContext& context) {
  const config::MediaApiSettings& media = context_config(context).media_apis;
  if (!media.enabled) return std::unexpected(std::string("media_apis.enabled 未开启，请在配置中启用媒体 API"));
  const std::string action = word_or(arguments, "action", "generate");
  if (action != "image" && action != "generate")
    return std::unexpected(fmt::format("不支持的 action: {}（可用: image / generate）", action));
  auto prompt = media_required_arg(arguments, "prompt");
  if (!prompt) return std::unexpected(std::move(prompt.error()));
  const std::string size = word_or(arguments, "size", "1024x1024");
  const auto profile_id = optional_str_arg(arguments, "profile_id");
  auto saved = media::generate_image(media, *prompt, size, view_of(profile_id));
  if (!saved) return std::unexpected(std::move(saved.error()));
  const bool deliver = flag_arg_unless_false(arguments, "deliver_to_user");
  offer_media_to_user(*saved, std::string(base::prefix_chars(*prompt, kVisualCaptionChars)), MediaOfferKind::Image, deliver);
  return delivered_text("已生成图片: ", *saved, deliver, "（已加入远程出站队列，将随回复发送给用户）", "（未投递给用户）");
}

std::expected<std::string, std::string> media_audio(const nlohmann::json& arguments, const ToolContext& context) {
  const config::MediaApiSettings& media = context_config(context).media_apis;
  if (!media.enabled) return std::unexpected(std::string("media_apis.enabled 未开启"));
  if (!media.audio.enabled) return std::unexpected(std::string("media_apis.audio.enabled 未开启"));
  const std::string sub_action =
      optional_str_arg(arguments, "sub_action").value_or(word_or(arguments, "action", "tts"));
  const auto profile_id = optional_str_arg(arguments, "profile_id");
  if (sub_action == "tts" || sub_action == "audio") {
    auto text = media_required_arg(arguments, "text");
    if (!text) return std::unexpected(std::move(text.error()));
    const std::string voice = word_or(arguments, "voice", "alloy");
    auto saved = media::synthesize_speech(media, *text, voice, view_of(profile_id));
    if (!saved) return std::unexpected(std::move(saved.error()));
    const bool deliver = flag_arg_unless_false(arguments, "deliver_to_user");
    offer_media_to_user(*saved, std::string(base::prefix_chars(*text, kSpeechCaptionChars)), MediaOfferKind::Audio, deliver);
    return delivered_text("已合成语音: ", *saved, deliver, "（已加入远程出站队列）", "（未投递）");
  }
  if (sub_action == "transcribe") {
    auto raw = media_required_arg(arguments, "path");
    if (!raw) return std::unexpected(std::move(raw.error()));
    // The audio file is read, so it must lie inside the folders the user authorised.
    auto path = admit_tool_path(*raw, context);
    if (!path) return std::unexpected(std::move(path.error()));
    auto transcript = media::transcribe_audio(media, *path, view_of(profile_id));
    if (!transcript) return std::unexpected(std::move(transcript.error()));
    return "转写结果:\n" + *transcript;
  }
  return std::unexpected(fmt::format("不支持的 action: {}（可用: tts, transcribe）", sub_action));
}

std::expected<std::string, std::string> media_video(const nlohmann::json& arguments, const ToolContext& context) {
  const config::MediaApiSettings& media = context_config(context).media_apis;
  if (!media.enabled) return std::unexpected(std::string("media_apis.enabled 未开启"));
  if (!media.video.enabled) return std::unexpected(std::string("media_apis.video.enabled 未开启"));
  const std::string action = word_or(arguments, "action", "generate");
  if (action != "video" && action != "generate")
    return std::unexpected(fmt::format("不支持的 action: {}（可用: video / generate）", action));
  auto prompt = media_required_arg(arguments, "prompt");
  if (!prompt) return std::unexpected(std::move(prompt.error()));
  const auto profile_id = optional_str_arg(arguments, "profile_id");
  auto saved = media::generate_video(media, *prompt, view_of(profile_id));
  if (!saved) return std::unexpected(std::move(saved.error()));
  const bool deliver = flag_arg_unless_false(arguments, "deliver_to_user");
  offer_media_to_user(*saved, std::string(base::prefix_chars(*prompt, kVisualCaptionChars)), MediaOfferKind::Video, deliver);
  return delivered_text("已生成视频: ", *saved, deliver, "（已加入远程出站队列）", "（未投递）");
}

}  // namespace zelt::tools::builtin
