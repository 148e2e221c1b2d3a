#include "agent/cli/update_commands.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "agent/core/update/update_address.hpp"

namespace zelt::cli {

Result<void> run_update_set_manifest(std::string_view url) {
  ZELT_TRY(core::validate_update_url(url));
  core::UpdateSettings settings = core::load_update_settings();
  settings.manifest_url = std::string(url);
  (void)core::save_update_settings(settings);
  fmt::print("✓ 更新清单已设置: {}\n  配置: {}\n", url, core::update_settings_path().string());
  return {};
}

std::string update_status_text(const core::UpdateSettings& s, const std::filesystem::path& file) {
  std::string out = fmt::format(
      "配置: {}\nenabled: {}\ncheck_on_startup: {}\ncheck_interval_hours: {}\nchannel: {}\nmanifest_url: {}\n",
      file.string(), s.enabled, s.check_on_startup, s.check_interval_hours, s.channel, s.manifest_url);
  if (s.dismissed_version) out += fmt::format("dismissed_version: {}\n", *s.dismissed_version);
  return out;
}

Result<void> run_update_status() {
  const std::string text = update_status_text(core::load_update_settings(), core::update_settings_path());
  std::fwrite(text.data(), 1, text.size(), stdout);
  return {};
}

}  // namespace zelt::cli
