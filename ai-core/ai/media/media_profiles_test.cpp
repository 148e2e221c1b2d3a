#include "ai/media/media_profiles.hpp"

#include <gtest/gtest.h>

namespace zelt::media {
namespace {

using config::MediaApiProfile;
using config::MediaModalitySettings;

MediaApiProfile usable(std::string id) {
  return {id, id + " name", true, "https://media.example", "sk-1", "model-" + id, "v1/x"};
}

TEST(MediaProfilesTest, Selection) {
  MediaApiProfile disabled = usable("off");
  disabled.enabled = false;
  MediaApiProfile blank_key = usable("blank-key");
  blank_key.api_key = "  ";
  MediaApiProfile blank_model = usable("blank-model");
  blank_model.model = "";
  MediaModalitySettings modality{true, "second", {disabled, usable("first"), usable("second"), blank_key, blank_model}};

  struct Case {
    std::string name;
    MediaModalitySettings modality;
    std::optional<std::string_view> requested;
    std::expected<std::string, std::string> chosen;
  };
  MediaModalitySettings off = modality;
  off.enabled = false;
  MediaModalitySettings no_active = modality;
  no_active.active_profile_id = "";
  MediaModalitySettings none_usable{true, "", {disabled, blank_key}};
  const std::vector<Case> cases = {
      {"modality off", off, std::nullopt, std::unexpected(std::string("该模态未启用，请在配置 media_apis 中开启"))},
      {"no request: the active one", modality, std::nullopt, std::string("second")},
      {"a blank request: the active one", modality, "   ", std::string("second")},
      {"a request, trimmed", modality, " first ", std::string("first")},
      {"a named disabled profile is not replaced", modality, "off",
       std::unexpected(std::string("媒体 API 档案 `off` 未配置完整或已禁用"))},
      {"a blank key is not usable", modality, "blank-key",
       std::unexpected(std::string("媒体 API 档案 `blank-key` 未配置完整或已禁用"))},
      {"a blank model is not usable", modality, "blank-model",
       std::unexpected(std::string("媒体 API 档案 `blank-model` 未配置完整或已禁用"))},
      {"an unknown id falls back to the first usable", modality, "nothing", std::string("first")},
      {"an empty active id with a usable profile", no_active, std::nullopt, std::string("first")},
      {"nothing usable", none_usable, "x", std::unexpected(std::string("未找到可用的媒体 API 档案（请求 id=x）"))},
      {"nothing usable, nothing asked", none_usable, std::nullopt,
       std::unexpected(std::string("未找到可用的媒体 API 档案（请求 id=）"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chosen = select_media_profile(c.modality, c.requested);
    ASSERT_EQ(chosen.has_value(), c.chosen.has_value()) << (chosen ? chosen->id : chosen.error());
    if (chosen)
      EXPECT_EQ(chosen->id, *c.chosen);
    else
      EXPECT_EQ(chosen.error(), c.chosen.error());
  }
}

TEST(MediaProfilesTest, JoinUrlPath) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"https://h.example", "v1/images", "https://h.example/v1/images"},
      {"https://h.example//", "//v1/images", "https://h.example/v1/images"},
      {"https://h.example/", "///", "https://h.example"},
      {"https://h.example/api", "", "https://h.example/api"},
      {" https://h.example ", "v1", " https://h.example /v1"},
  };
  for (const auto& [base, path, joined] : cases) {
    SCOPED_TRACE(base + " + " + path);
    EXPECT_EQ(join_url_path(base, path), joined);
  }
}

TEST(MediaProfilesTest, SummaryShowsMarksButNoSecrets) {
  config::MediaApiSettings media;  // the defaults: everything off, no profile usable
  MediaApiProfile image = usable("img");
  image.base_url = "https://secret-host.example";
  image.api_key = "sk-secret";
  media.image.profiles.push_back(image);
  MediaApiProfile blank_key = usable("audio2");
  blank_key.api_key = " ";
  media.audio.enabled = true;
  media.audio.profiles.push_back(blank_key);

  const std::string expected =
      "媒体 API 档案（不含密钥）：\n"
      "（总开关 media_apis.enabled = false，工具不可用）\n"
      "\n## 图片\nenabled=false active=image_default\n"
      "- [✗] id=image_default name=图片 API model=dall-e-3 path=v1/images/generations\n"
      "- [✓] id=img name=img name model=model-img path=v1/x\n"
      "\n## 音频\nenabled=true active=audio_default\n"
      "- [✗] id=audio_default name=音频 API model=tts-1 path=v1/audio/speech\n"
      "- [✗] id=audio2 name=audio2 name model=model-audio2 path=v1/x\n"
      "\n## 视频\nenabled=false active=video_default\n"
      "- [✗] id=video_default name=视频 API model= path=v1/videos/generations\n";
  EXPECT_EQ(media_profiles_summary(media), expected);

  media.enabled = true;
  const std::string on = media_profiles_summary(media);
  EXPECT_EQ(on.find("总开关"), std::string::npos);
  EXPECT_TRUE(on.starts_with("媒体 API 档案（不含密钥）：\n\n## 图片\n"));
}

}  // namespace
}  // namespace zelt::media
