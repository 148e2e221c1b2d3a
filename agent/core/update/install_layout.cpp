#include "agent/core/update/install_layout.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <nlohmann/json.hpp>

#include "agent/core/running_executable.hpp"
#include "agent/core/update/file_write.hpp"
#include "base/debug_text.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/platform/known_folders.hpp"
#include "base/text_case.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"

namespace zelt::core {

namespace {

bool is_version_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool dir_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

Result<void> create_state_dir() {
  std::error_code ec;
  std::filesystem::create_directories(update_state_dir(), ec);
  if (ec) return std::unexpected(Error(ec.message()));
  return {};
}

std::filesystem::path canonical_or_lexical(const std::filesystem::path& path) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  if (ec) return std::filesystem::absolute(path).lexically_normal();
  return canonical;
}

}  // namespace

bool is_agent_executable_name(std::string_view file_name) {
  std::string name = base::ascii_lower(file_name);
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  return name == "zelt-agent" || name == "zelt-agent-panel";
}

bool is_agent_executable() {
  const auto exe = running_executable_path();
  if (!exe || !exe->has_filename()) return false;
  return is_agent_executable_name(exe->filename().string());
}

std::filesystem::path update_state_dir() {
  std::filesystem::path dir = base::data_path("update");
  if (is_agent_executable()) dir /= "zelt-agent";
  return dir;
}

std::filesystem::path versions_dir() { return update_state_dir() / "versions"; }

std::optional<std::filesystem::path> install_root() {
  if (const char* value = std::getenv("PELORA_INSTALL_ROOT"); value != nullptr && base::is_valid_utf8(value)) {
    const std::string_view trimmed = base::trim_unicode_space(value);
    if (!trimmed.empty()) return std::filesystem::path(std::string(trimmed));
  }
  const auto local = platform::local_app_data_dir();
  if (!local) return std::nullopt;
  return *local / "PeloraZelt";
}

bool install_layout_active() {
  if (is_agent_executable()) return false;
  const auto root = install_root();
  if (!root) return false;
  return file_exists(*root / "install.json") && file_exists(*root / std::string(kInstallLauncherName));
}

std::vector<std::string> list_installed_versions() {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(versions_dir(), ec);
  if (ec) return names;
  for (const auto& entry : it) {
    if (!dir_exists(entry.path())) continue;
    std::string name = entry.path().filename().string();
    if (!base::is_valid_utf8(name) || name == "current") continue;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

Result<void> set_current_version(const std::filesystem::path& dir) {
  if (!dir_exists(dir)) return std::unexpected(Error::format("版本目录不存在: {}", dir.string()));
  // Every start executes from what `current` names, so it may only name a folder of the store.
  if (canonical_or_lexical(dir).parent_path() != canonical_or_lexical(versions_dir()))
    return std::unexpected(Error::format("版本目录不在版本库中: {}", dir.string()));
  ZELT_TRY(create_state_dir());
  return write_whole_file(update_state_dir() / "current", dir.string());
}

std::optional<std::filesystem::path> read_current_version() {
  const auto bytes = base::read_file_bytes(update_state_dir() / "current");
  if (!bytes || !*bytes) return std::nullopt;
  const std::filesystem::path dir(std::string(base::trim_unicode_space(**bytes)));
  if (dir.empty() || !dir_exists(dir)) return std::nullopt;
  return dir;
}

std::optional<std::filesystem::path> current_version_executable() {
  const auto dir = read_current_version();
  if (!dir) return std::nullopt;
  const auto exe = running_executable_path();
  if (!exe || !exe->has_filename()) return std::nullopt;
  const std::filesystem::path candidate = *dir / exe->filename();
  if (!file_exists(candidate)) return std::nullopt;
  return candidate;
}

UpdateResult<void> validate_version_name(std::string_view version) {
  const std::string_view trimmed = base::trim_unicode_space(version);
  const bool valid = !trimmed.empty() && trimmed != "." && trimmed != ".." &&
                     std::all_of(trimmed.begin(), trimmed.end(), is_version_char);
  if (valid) return {};
  return std::unexpected(UpdateError::manifest("非法版本号: " + base::debug_quoted(version)));
}

bool is_version_dir_name(std::string_view name) {
  return !name.empty() && name.front() != '.' && std::all_of(name.begin(), name.end(), is_version_char);
}

Result<void> mark_update_pending(std::string_view version) {
  ZELT_TRY(create_state_dir());
  std::error_code ignored;
  std::filesystem::remove(update_state_dir() / "launch-state.json", ignored);
  nlohmann::json record;  // keys in ascending order: marked_at_unix, version
  record["marked_at_unix"] = base::unix_now_secs();
  record["version"] = std::string(version);
  return write_whole_file(update_state_dir() / "pending.json", record.dump());
}

void clear_update_pending() {
  std::error_code ignored;
  std::filesystem::remove(update_state_dir() / "pending.json", ignored);
}

std::optional<std::string> read_pending_version() {
  const auto bytes = base::read_file_bytes(update_state_dir() / "pending.json");
  if (!bytes || !*bytes) return std::nullopt;
  const auto parsed = nlohmann::json::parse(**bytes, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  const auto it = parsed.find("version");
  if (it == parsed.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace zelt::core
