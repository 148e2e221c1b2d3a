#include "ai/config/media_api_settings.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace zelt::config {

namespace {

// An enabled built-in profile with no address and no key.
MediaApiProfile built_in(std::string id, std::string name, std::string model, std::string path) {
  MediaApiProfile p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.model = std::move(model);
  p.path = std::move(path);
  return p;
}

}  // namespace

MediaApiProfile default_image_api() { return built_in("image_default", "图片 API", "dall-e-3", "v1/images/generations"); }

MediaApiProfile default_audio_api() { return built_in("audio_default", "音频 API", "tts-1", "v1/audio/speech"); }

MediaApiProfile default_video_api() { return built_in("video_default", "视频 API", "", "v1/videos/generations"); }

MediaModalitySettings modality_with(MediaApiProfile profile) {
  MediaModalitySettings out;
  out.active_profile_id = profile.id;
  out.profiles.push_back(std::move(profile));
  return out;
}

MediaApiSettings default_media_modality_settings() { return MediaApiSettings{}; }

ZELT_RECORD_CODEC_DEFINE(MediaApiProfile)
ZELT_RECORD_CODEC_DEFINE(MediaModalitySettings)
ZELT_RECORD_CODEC_DEFINE(MediaApiSettings)

}  // namespace zelt::config
