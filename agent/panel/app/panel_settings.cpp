#include "agent/panel/app/panel_settings.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/atomic_write.hpp"
#include "base/paths.hpp"
#include "base/record/state_file.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {

namespace fs = std::filesystem;

namespace {

fs::path settings_path() { return base::data_path("panel.json"); }

// Copies the first legacy `panel.json` to `target` when `target` is missing; failures ignored.
void adopt_legacy_file(const fs::path& target) {
  std::error_code ec;
  if (fs::is_regular_file(target, ec)) return;
  for (const fs::path& legacy : base::legacy_data_paths("panel.json")) {
    if (!fs::is_regular_file(legacy, ec)) continue;
    if (fs::exists(target, ec) && fs::equivalent(legacy, target, ec)) continue;
    if (legacy.lexically_normal() == target.lexically_normal()) continue;
    fs::create_directories(target.parent_path(), ec);
    fs::copy_file(legacy, target, fs::copy_options::overwrite_existing, ec);
    return;
  }
}

}  // namespace

Result<PanelSettings> parse_panel_settings(std::string_view text) { return record::from_text<PanelSettings>(text); }

PanelSettings load_panel_settings() {
  const fs::path target = settings_path();
  adopt_legacy_file(target);
  return record::read_state_text_or_default<PanelSettings>(target, &parse_panel_settings);
}

Result<void> save_panel_settings(const PanelSettings& settings) {
  const fs::path target = settings_path();
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(Error(ec.message()));
  return base::atomic_write_owner_only(target, record::to_text_pretty(settings));
}

std::string settings_bind_address(const PanelSettings& settings) {
  return fmt::format("{}:{}", base::trim_unicode_space(settings.agent_host), settings.agent_port);
}

}  // namespace zelt::panel
