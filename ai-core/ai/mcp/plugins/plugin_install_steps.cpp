#include "ai/mcp/plugins/plugin_install_steps.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai/mcp/plugin_manifest.hpp"
#include "ai/mcp/plugins/plugin_tools.hpp"
#include "base/atomic_write.hpp"
#include "base/staged_folders.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingPrefix = ".tmp-";

fs::path staging_lock_path() { return plugin_tools_dir().parent_path() / ".tools-staging.lock"; }

fs::path fresh_staging_path(std::string_view id) {
  return plugin_tools_dir() / fmt::format("{}{}-{}", kStagingPrefix, id, base::uuid_v4());
}

bool has_readable_manifest(const fs::path& folder) {
  const fs::path manifest = folder / kPluginManifestFile;
  std::error_code ec;
  return fs::is_regular_file(manifest, ec) && ::access(manifest.c_str(), R_OK) == 0;
}

void remove_trailing(std::string_view& part, std::string_view suffix) {
  while (part.ends_with(suffix)) part.remove_suffix(suffix.size());
}

bool kept_in_id(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_' || c == U'-';
}

}  // namespace

std::string plugin_id_from_url(std::string_view url) {
  const auto slash = url.rfind('/');
  std::string_view part = slash == std::string_view::npos ? url : url.substr(slash + 1);
  // ".toml" goes before ".zip": a "name.toml.zip" keeps its ".toml" as "-toml".
  remove_trailing(part, ".toml");
  remove_trailing(part, ".zip");
  std::string id;
  for (std::size_t at = 0; at < part.size();) {
    const auto step = base::decode_utf8_at(part, at);
    id += step.valid && kept_in_id(step.code_point) ? static_cast<char>(step.code_point) : '-';
    at += step.length;
  }
  return id;
}

std::string remove_dir_on_error(const std::filesystem::path& folder, const Error& failure) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return failure.message;
}

bool is_plugin_installed_at(const fs::path& target) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(target, ec);
  if (!fs::exists(status)) return false;
  return !fs::is_directory(status) || has_readable_manifest(target);
}

std::expected<PluginStaging, std::string> PluginStaging::create(std::string_view id) {
  remove_plugin_install_leftovers();
  auto lock = base::FileLock::lock_shared(staging_lock_path());
  if (!lock) return std::unexpected(std::move(lock.error().message));
  fs::path path = fresh_staging_path(id);
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return std::unexpected(ec.message());
  return PluginStaging(std::move(*lock), std::move(path));
}

PluginStaging::PluginStaging(PluginStaging&& other) noexcept
    : lock_(std::move(other.lock_)), path_(std::exchange(other.path_, {})) {}

PluginStaging::~PluginStaging() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

std::expected<PluginStaging::Placed, std::string> PluginStaging::place(const fs::path& target) {
  const auto placed = [&]() -> std::expected<Placed, std::string> {
    path_.clear();
    base::sync_folder_of(target);
    return Placed::Done;
  };
  int err = base::rename_without_replacing(path_, target);
  if (err == 0) return placed();
  if (err != EEXIST && err != ENOTEMPTY) return std::unexpected(std::system_category().message(err));
  if (is_plugin_installed_at(target)) return Placed::AlreadyInstalled;
  // A folder a killed install left without its manifest: moved aside under a staging name (which
  // this install's lock keeps from the clean-up) and removed.
  const fs::path aside = fresh_staging_path(target.filename().string());
  std::error_code ec;
  fs::rename(target, aside, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ec.message());
  if (!ec) {
    // Another install may have placed its whole folder between the check and the move: it goes
    // back, and this one stands down.
    if (has_readable_manifest(aside) && base::rename_without_replacing(aside, target) == 0) return Placed::AlreadyInstalled;
    fs::remove_all(aside, ec);
  }
  err = base::rename_without_replacing(path_, target);
  if (err == 0) return placed();
  if ((err == EEXIST || err == ENOTEMPTY) && is_plugin_installed_at(target)) return Placed::AlreadyInstalled;
  return std::unexpected(std::system_category().message(err));
}

void remove_plugin_install_leftovers(std::chrono::seconds bound) {
  const fs::path tools = plugin_tools_dir();
  base::remove_staging_leftovers(tools, kStagingPrefix, staging_lock_path(), bound);
  std::error_code ec;
  for (fs::directory_iterator it(tools, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
    // The temporary files of a manifest's atomic write, in a folder no later install may write.
    if (!it->path().filename().string().starts_with(kStagingPrefix))
      base::remove_stale_staging_files(it->path() / kPluginManifestFile);
  }
}

}  // namespace zelt::mcp
