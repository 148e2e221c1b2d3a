#include "ai/media/media_profiles.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace zelt::media {

bool is_usable_profile(const config::MediaApiProfile& profile) {
  return profile.enabled && !base::is_unicode_blank(profile.base_url) && !base::is_unicode_blank(profile.api_key) &&
         !base::is_unicode_blank(profile.model);
}

std::expected<config::MediaApiProfile, std::string> select_media_profile(
    const config::MediaModalitySettings& modality, std::optional<std::string_view> requested_id) {
  if (!modality.enabled) return std::unexpected(std::string("该模态未启用，请在配置 media_apis 中开启"));
  std::string wanted = modality.active_profile_id;
  if (requested_id && !base::is_unicode_blank(*requested_id)) wanted = base::trim_unicode_space(*requested_id);
  for (const auto& profile : modality.profiles) {
    if (profile.id != wanted) continue;
    if (is_usable_profile(profile)) return profile;
    return std::unexpected(fmt::format("媒体 API 档案 `{}` 未配置完整或已禁用", wanted));
  }
  for (const auto& profile : modality.profiles)
    if (is_usable_profile(profile)) return profile;
  return std::unexpected(fmt::format("未找到可用的媒体 API 档案（请求 id={}）", wanted));
}

std::string join_url_path(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) return std::string(base);
  return fmt::format("{}/{}", base, path);
}

std::string media_profiles_summary(const config::MediaApiSettings& media) {
  std::string text = "媒体 API 档案（不含密钥）：\n";
  if (!media.enabled) text += "（总开关 media_apis.enabled = false，工具不可用）\n";
  const std::pair<std::string_view, const config::MediaModalitySettings*> modalities[] = {
      {"图片", &media.image}, {"音频", &media.audio}, {"视频", &media.video}};
  for (const auto& [label, modality] : modalities) {
    text += fmt::format("\n## {}\nenabled={} active={}\n", label, modality->enabled, modality->active_profile_id);
    for (const auto& profile : modality->profiles)
      text += fmt::format("- [{}] id={} name={} model={} path={}\n", is_usable_profile(profile) ? "✓" : "✗", profile.id,
                          profile.name, profile.model, profile.path);
  }
  return text;
}

}  // namespace zelt::media
