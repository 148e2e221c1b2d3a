// The media settings: the record default with one built-in profile per kind against a present
// section whose missing kinds are empty, the required profile keys and the positional forms.
#include "ai/config/media_api_settings.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

TEST(MediaApiSettings, RecordDefaultHoldsTheBuiltInProfilesAPresentSectionDoesNot) {
  const MediaApiSettings d = default_media_modality_settings();
  EXPECT_FALSE(d.enabled);
  const struct {
    const MediaModalitySettings& kind;
    const char* id;
    const char* name;
    const char* model;
    const char* path;
  } built_in[] = {
      {d.image, "image_default", "图片 API", "dall-e-3", "v1/images/generations"},
      {d.audio, "audio_default", "音频 API", "tts-1", "v1/audio/speech"},
      {d.video, "video_default", "视频 API", "", "v1/videos/generations"},
  };
  for (const auto& b : built_in) {
    SCOPED_TRACE(b.id);
    EXPECT_FALSE(b.kind.enabled);
    EXPECT_EQ(b.kind.active_profile_id, b.id);
    ASSERT_EQ(b.kind.profiles.size(), 1u);
    const MediaApiProfile& p = b.kind.profiles[0];
    EXPECT_EQ(p.id, b.id);
    EXPECT_EQ(p.name, b.name);
    EXPECT_TRUE(p.enabled);
    EXPECT_EQ(p.base_url, "");
    EXPECT_EQ(p.api_key, "");
    EXPECT_EQ(p.model, b.model);
    EXPECT_EQ(p.path, b.path);
  }
  EXPECT_EQ(record::to_text_compact(d.video),
            R"({"enabled":false,"active_profile_id":"video_default","profiles":[{"id":"video_default","name":"视频 API",)"
            R"("enabled":true,"base_url":"","api_key":"","model":"","path":"v1/videos/generations"}]})");
  expect_round_trips(d);
  // Each call builds its own value.
  MediaApiSettings changed = default_media_modality_settings();
  changed.image.profiles[0].model = "another";
  EXPECT_EQ(default_media_modality_settings(), d);

  const MediaApiSettings empty{false, {}, {}, {}};
  for (const char* text : {"{}", "[]", "[false]", R"({"unknown": [1, 2], "Image": {"enabled": true}})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_both<MediaApiSettings>(text), empty);
  }
}

TEST(MediaApiSettings, PresentKindsAndProfiles) {
  const MediaApiSettings s = read_both<MediaApiSettings>(R"({"enabled": true, "image": {"enabled": true}})");
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.image, (MediaModalitySettings{true, "", {}}));
  EXPECT_EQ(s.audio, MediaModalitySettings{});
  EXPECT_EQ(s.video, MediaModalitySettings{});

  EXPECT_EQ(read_both<MediaApiProfile>(R"({"id": "p1", "name": "Profile"})"), (MediaApiProfile{"p1", "Profile", true, "", "", "", ""}));
  EXPECT_EQ(read_both<MediaApiProfile>(R"(["p1", "Profile"])"), (MediaApiProfile{"p1", "Profile", true, "", "", "", ""}));
  EXPECT_EQ(read_both<MediaApiProfile>(R"({"id": "p1", "name": "Profile", "enabled": false})"),
            (MediaApiProfile{"p1", "Profile", false, "", "", "", ""}));
  // The key is read as the text it is (the configuration decrypts it), and only under its own key.
  EXPECT_EQ(read_both<MediaApiProfile>(R"({"id": "p1", "name": "P", "apiKey": "sk-1", "api_key": "zeltv0_enc$x"})"),
            (MediaApiProfile{"p1", "P", true, "", "zeltv0_enc$x", "", ""}));
  EXPECT_EQ(read_both<MediaApiProfile>(R"({"id": "p1", "name": "P", "apiKey": "sk-1"})").api_key, "");
  EXPECT_EQ(record::to_text_compact(MediaApiProfile{"p1", "P", true, "", "", "", ""}),
            R"({"id":"p1","name":"P","enabled":true,"base_url":"","api_key":"","model":"","path":""})");
  EXPECT_EQ(read_both<MediaApiProfile>(R"(["p1", "P", false, "https://m.test", "sk-1", "m", "v1/x"])"),
            (MediaApiProfile{"p1", "P", false, "https://m.test", "sk-1", "m", "v1/x"}));

  // Ids are neither checked against the list nor for uniqueness; the list keeps its order.
  const auto kind = read_both<MediaModalitySettings>(
      R"([true, "missing", [{"id": "b", "name": "B"}, {"id": "a", "name": "A"}, {"id": "b", "name": "again"}]])");
  EXPECT_EQ(kind.active_profile_id, "missing");
  ASSERT_EQ(kind.profiles.size(), 3u);
  EXPECT_EQ(kind.profiles[1].id, "a");
  EXPECT_EQ(kind.profiles[2].name, "again");

  MediaApiSettings full = default_media_modality_settings();
  full.enabled = true;
  full.audio.enabled = true;
  full.audio.profiles[0].base_url = "https://speech.example.test";
  full.audio.profiles[0].api_key = "sk-\"secret\"";
  full.audio.profiles.push_back(MediaApiProfile{"second", "第二", false, "", "", "", ""});
  expect_round_trips(full);
}

TEST(MediaApiSettings, Errors) {
  const struct {
    const char* text;
    const char* error;
  } profile[] = {
      {R"({"id": "p1"})", "missing field `name`"},
      {R"({"name": "x"})", "missing field `id`"},
      {"{}", "missing field `id`"},
      {R"(["p1"])", "invalid length 1, expected struct MediaApiProfile with 7 elements"},
      {"[]", "invalid length 0, expected struct MediaApiProfile with 7 elements"},
      {R"({"id": "p1", "name": "n", "base_url": 3})", "invalid type: integer `3`, expected a string"},
      {R"({"id": "p1", "name": "n", "api_key": null})", "invalid type: null, expected a string"},
      {R"({"id": "p1", "name": "n", "enabled": null})", "invalid type: null, expected a boolean"},
      {R"({"id": "p1", "name": "n", "enabled": "false"})", "invalid type: string \"false\", expected a boolean"},
      {R"({"id": null, "name": "n"})", "invalid type: null, expected a string"},
      {R"({"id": "p1", "name": "n", "model": null})", "invalid type: null, expected a string"},
      {R"(["p1", "n", null])", "invalid type: null, expected a boolean"},
      {R"(["p1", "n", true, "", "", "", null])", "invalid type: null, expected a string"},
      {"null", "invalid type: null, expected struct MediaApiProfile"},
  };
  for (const auto& c : profile) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<MediaApiProfile>(c.text), c.error);
  }
  const struct {
    const char* text;
    const char* error;
  } settings[] = {
      {R"({"enabled": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"image": null})", "invalid type: null, expected struct MediaModalitySettings"},
      {R"({"video": {"active_profile_id": null}})", "invalid type: null, expected a string"},
      {R"({"audio": {"profiles": null}})", "invalid type: null, expected a sequence"},
      {R"({"image": {"profiles": [{"id": "a"}]}})", "missing field `name`"},
      {"null", "invalid type: null, expected struct MediaApiSettings"},
  };
  for (const auto& c : settings) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<MediaApiSettings>(c.text), c.error);
  }
  auto eight = testing::read_value<MediaApiProfile>(R"(["p", "n", true, "", "", "", "", ""])");
  ASSERT_FALSE(eight);
  EXPECT_EQ(eight.error().message, "invalid length 8, expected fewer elements in array");
}

}  // namespace
}  // namespace zelt::config
