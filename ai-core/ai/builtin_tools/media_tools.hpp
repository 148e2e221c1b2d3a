// The media generation tools, the actions image, audio and video of the merged `media` tool:
// image and video generation, speech synthesis and transcription through the services of
// `media_apis`, and the offer of a produced file to the user of a remote chat. The service calls
// and the saving of the files are the media library's; this file owns the switches read here,
// the arguments with their defaults and the result texts. Blocking (the dispatcher's thread).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools::builtin {

enum class MediaOfferKind : std::uint8_t { Image, Audio, Video };

// Where an offered file goes: the remote channels' outbound queue, which parks it under the remote
// turn the calling thread serves and drops it when there is none. Installed at start-up by the
// program that has the remote channels; until then an offer is dropped, as outside a remote turn.
using MediaOfferSink = std::function<void(std::string path, std::string caption, MediaOfferKind kind)>;
void install_media_offer_sink(MediaOfferSink sink);

// The text of `name` when it is a JSON string, else "缺少参数 `{name}`".
std::expected<std::string, std::string> media_required_arg(const nlohmann::json& arguments, std::string_view name);

// Hands the file to the installed sink when `deliver`; otherwise nothing happens.
void offer_media_to_user(const std::filesystem::path& path, std::string caption, MediaOfferKind kind, bool deliver);

// `media_image`: `action` ("image" or "generate", the default), `prompt`, `size` ("1024x1024"),
// `profile_id`, `deliver_to_user` (true unless the JSON false).
std::expected<std::string, std::string> media_image(const nlohmann::json& arguments, const ToolContext& context);

// `media_audio`: the sub-action (`sub_action`, else `action`, else "tts"): "tts" or "audio"
// synthesize `text` with `voice` ("alloy"); "transcribe" transcribes the file `path`, admitted as
// every tool path is.
std::expected<std::string, std::string> media_audio(const nlohmann::json& arguments, const ToolContext& context);

// `media_video`: `action` ("video" or "generate", the default), `prompt`, `profile_id`,
// `deliver_to_user`.
std::expected<std::string, std::string> media_video(const nlohmann::json& arguments, const ToolContext& context);

}  // namespace zelt::tools::builtin
