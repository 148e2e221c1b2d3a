#include "agent/core/update/update_settings.hpp"

#include <array>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/core/update/install_layout.hpp"
#include "agent/core/update/update_address.hpp"
#include "agent/core/update/update_build_settings.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/record/state_file.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"

namespace zelt::core {

namespace {

constexpr std::string_view kUpdateSettingsLog = "update";
constexpr std::string_view kRecordDefaultPath = "/pelora-updates/stable-windows.json";
constexpr std::string_view kAgentDefaultPath = "/pelora-updates/stable-zelt-agent-windows.json";
constexpr std::string_view kRetiredPort = "25672";

// An https address of the update service `host` (empty when the build names no host).
std::string service_address(std::string_view host, std::string_view port, std::string_view path) {
  if (host.empty()) return {};
  if (port.empty()) return fmt::format("https://{}{}", host, path);
  return fmt::format("https://{}:{}{}", host, port, path);
}

// Reads the settings file; nothing when it is missing or unreadable (an unreadable one is copied
// aside by the state-file helper first, so the anti-downgrade memory is not lost with it).
std::optional<UpdateSettings> read_settings_file(const std::filesystem::path& path) {
  std::optional<UpdateSettings> settings;
  record::load_state_file(path, [&](const nlohmann::json&) -> Result<void> {
    // The text road: a key given twice makes the file unreadable too.
    const auto bytes = base::read_file_bytes(path);
    if (!bytes || !*bytes) return std::unexpected(Error("settings file vanished"));
    auto read = record::from_text<UpdateSettings>(**bytes);
    if (!read) return std::unexpected(read.error());
    settings = std::move(*read);
    return {};
  });
  return settings;
}

// The older file under the agent identity, read once into the new name.
void move_from_older_name(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return;
  const std::filesystem::path older = base::data_path("update.json");
  if (path.lexically_normal() == older.lexically_normal()) return;
  const auto bytes = base::read_file_bytes(older);
  if (!bytes || !*bytes) return;
  auto settings = record::from_text<UpdateSettings>(**bytes);
  if (!settings) return;
  if (auto replacement = migrate_manifest_url(settings->manifest_url)) settings->manifest_url = *replacement;
  (void)save_update_settings(*settings);
}

}  // namespace

std::string default_manifest_url() { return service_address(update_service_host(), "", kRecordDefaultPath); }

std::string agent_default_manifest_url() { return service_address(update_service_host(), "", kAgentDefaultPath); }

UpdateSettings default_update_settings() {
  UpdateSettings settings;
  settings.manifest_url = default_manifest_url();
  return settings;
}

std::filesystem::path update_settings_path() {
  return base::data_path(is_agent_executable() ? "zelt-agent-update.json" : "update.json");
}

std::optional<std::string> migrate_manifest_url(std::string_view address, std::string_view host) {
  if (host.empty()) return std::nullopt;
  const std::string_view trimmed = base::trim_unicode_space(address);
  const std::array<std::string, 5> retired = {
      service_address(host, "", "/pelora-updates/stable.json"),
      service_address(host, kRetiredPort, "/pelora-updates/stable.json"),
      service_address(host, "", kRecordDefaultPath),
      service_address(host, kRetiredPort, kRecordDefaultPath),
      service_address(host, kRetiredPort, kAgentDefaultPath),
  };
  for (const auto& r : retired)
    if (trimmed == r) return service_address(host, "", kAgentDefaultPath);
  return std::nullopt;
}

std::optional<std::string> migrate_manifest_url(std::string_view address) {
  return migrate_manifest_url(address, update_service_host());
}

UpdateSettings load_update_settings() {
  const std::filesystem::path path = update_settings_path();
  move_from_older_name(path);

  UpdateSettings settings;
  if (auto read = read_settings_file(path)) {
    settings = std::move(*read);
  } else {
    settings = default_update_settings();
    settings.manifest_url = agent_default_manifest_url();
  }

  bool changed = false;
  if (base::trim_unicode_space(settings.manifest_url).empty()) {
    // Without an update host the agent default is empty too; nothing then needs saving.
    const std::string agent_default = agent_default_manifest_url();
    changed = settings.manifest_url != agent_default;
    settings.manifest_url = agent_default;
  } else if (auto replacement = migrate_manifest_url(settings.manifest_url)) {
    settings.manifest_url = *replacement;
    changed = true;
  }

  if (const char* value = std::getenv("PELORA_UPDATE_MANIFEST_URL"); value != nullptr) {
    const std::string_view trimmed = base::trim_unicode_space(value);
    if (!trimmed.empty()) {
      // The override decides where code comes from, so it passes the same check as a typed address.
      if (const auto valid = validate_update_url(trimmed); valid) {
        ZELT_LOG_WARN(kUpdateSettingsLog, "PELORA_UPDATE_MANIFEST_URL is set: the update manifest is read from {}", trimmed);
        settings.manifest_url = std::string(trimmed);
      } else {
        ZELT_LOG_WARN(kUpdateSettingsLog, "PELORA_UPDATE_MANIFEST_URL ignored: {}", valid.error().message);
      }
    }
  }

  if (base::trim_unicode_space(settings.install_id).empty()) {
    settings.install_id = base::uuid_v4();
    changed = true;
  }
  if (changed) (void)save_update_settings(settings);
  return settings;
}

Result<void> save_update_settings(const UpdateSettings& settings) {
  const std::filesystem::path path = update_settings_path();
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  return base::atomic_write(path, record::to_text_pretty(settings));
}

}  // namespace zelt::core
