#include "ai/web_console/api_profile_readiness.hpp"

#include <fmt/format.h>

#include "ai/config/config_queries.hpp"
#include "base/http/url_parts.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::web_console {

namespace {

bool blank(std::string_view text) { return base::is_unicode_blank(text); }

}  // namespace

bool profile_is_usable(const config::ApiProfile& profile) { return config::is_profile_complete(profile); }

ProfileInspection inspect_api_profile(const config::AiConfig& config, std::optional<std::string_view> requested_id) {
  ProfileInspection out;
  if (!config.enabled) out.issues.emplace_back("AI 未启用（请在配置中开启 enabled）");
  const auto by_id = [&](std::string_view id) -> const config::ApiProfile* {
    for (const auto& p : config.api_profiles)
      if (p.id == id) return &p;
    return nullptr;
  };
  const config::ApiProfile* chosen = nullptr;
  if (requested_id && !requested_id->empty()) {
    chosen = by_id(*requested_id);
  } else {
    chosen = by_id(config.active_api_id);
    if (chosen == nullptr) {
      const auto usable = config::usable_api_profiles(config);
      if (!usable.empty()) chosen = usable.front();
    }
  }
  if (chosen == nullptr) {
    out.issues.emplace_back("无可用 API 配置（请添加并启用 API Profile）");
  } else {
    if (!chosen->enabled) out.issues.push_back(fmt::format("API「{}」已禁用", chosen->name));
    if (blank(chosen->base_url)) out.issues.emplace_back("Base URL 未配置");
    if (blank(chosen->api_key)) out.issues.emplace_back("API Key 未配置");
    if (blank(chosen->model)) out.issues.emplace_back("模型名称未配置");
    if (!profile_is_usable(*chosen) && out.issues.empty())
      out.issues.emplace_back("API 配置不完整");
    out.profile = *chosen;
  }
  if (config.agent_zelt.use_agent) out.issues.emplace_back("已启用 zelt-agent 网关模式（use_agent）");
  return out;
}

std::string endpoint_host_label(std::string_view base_url) {
  const std::string_view trimmed = base::trim_unicode_space(base_url);
  if (trimmed.empty()) return {};
  if (auto parts = http::parse_absolute_url(trimmed); parts && !parts->host.empty())
    return base::ascii_lower(parts->host);
  if (trimmed.size() <= 48) return std::string(trimmed);
  // Cut at a character boundary at or before byte 45.
  std::size_t cut = 45;
  while (cut > 0 && (static_cast<unsigned char>(trimmed[cut]) & 0xC0) == 0x80) --cut;
  return std::string(trimmed.substr(0, cut)) + "…";
}

}  // namespace zelt::web_console
