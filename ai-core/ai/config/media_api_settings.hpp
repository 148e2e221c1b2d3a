// The settings of the media generation tools, held under the configuration key `media_apis`: a
// master switch and, for each of image, speech and video, its own switch, its service endpoints
// (profiles) and the one in use.
#pragma once

#include <string>
#include <vector>

#include "base/record/record.hpp"

namespace zelt::config {

// One service endpoint. `id` and `name` are required; the rest default.
//
// `api_key` is a secret (see feature_secret_fields.hpp); the codec keeps it as text.
struct MediaApiProfile {
  std::string id;
  // Display name.
  std::string name;
  bool enabled = true;
  std::string base_url;
  std::string api_key;
  // The model name sent to the service.
  std::string model;
  // The request path, relative to `base_url`.
  std::string path;

  bool operator==(const MediaApiProfile&) const = default;
};

constexpr auto record_fields(record::of<MediaApiProfile>) {
  using R = MediaApiProfile;
  using record::default_value;
  using record::field;
  return record::describe<R>("MediaApiProfile", field("id", &R::id), field("name", &R::name),
                             field("enabled", &R::enabled, default_value), field("base_url", &R::base_url, default_value),
                             field("api_key", &R::api_key, default_value), field("model", &R::model, default_value),
                             field("path", &R::path, default_value));
}
ZELT_RECORD_CODEC_DECLARE(MediaApiProfile);

// The built-in profile of each kind of media, made afresh on every call: enabled, with empty
// `base_url` and `api_key`.
MediaApiProfile default_image_api();
MediaApiProfile default_audio_api();
MediaApiProfile default_video_api();

// One kind of media. Every key defaults; the value-initialised record is the empty modality (off,
// no profiles, no active id). `active_profile_id` is not checked against `profiles`, nor are the
// profile ids checked for uniqueness.
struct MediaModalitySettings {
  bool enabled = false;
  std::string active_profile_id;
  std::vector<MediaApiProfile> profiles;

  bool operator==(const MediaModalitySettings&) const = default;
};

constexpr auto record_fields(record::of<MediaModalitySettings>) {
  using R = MediaModalitySettings;
  using record::field;
  return record::describe<R>("MediaModalitySettings", record::defaults, field("enabled", &R::enabled),
                             field("active_profile_id", &R::active_profile_id), field("profiles", &R::profiles));
}
ZELT_RECORD_CODEC_DECLARE(MediaModalitySettings);

// A modality that is off and holds `profile` as its only profile, naming it as active.
MediaModalitySettings modality_with(MediaApiProfile profile);

// The member initialisers are the record default, taken when the configuration has no
// `media_apis` key: everything off, each kind holding its built-in profile as the active one. A
// present `media_apis` object (or array) settles a missing kind to the empty modality instead,
// without the built-in profile.
struct MediaApiSettings {
  bool enabled = false;
  MediaModalitySettings image = modality_with(default_image_api());
  MediaModalitySettings audio = modality_with(default_audio_api());
  MediaModalitySettings video = modality_with(default_video_api());

  bool operator==(const MediaApiSettings&) const = default;
};

constexpr auto record_fields(record::of<MediaApiSettings>) {
  using R = MediaApiSettings;
  using record::field;
  constexpr auto empty = [] { return MediaModalitySettings{}; };
  return record::describe<R>("MediaApiSettings", record::defaults, field("enabled", &R::enabled),
                             field("image", &R::image, record::default_with(empty)),
                             field("audio", &R::audio, record::default_with(empty)),
                             field("video", &R::video, record::default_with(empty)));
}
ZELT_RECORD_CODEC_DECLARE(MediaApiSettings);

// The default media section, built afresh from the three built-in profiles: every call gives
// its own value, so changing one leaves the next untouched.
MediaApiSettings default_media_modality_settings();

}  // namespace zelt::config
