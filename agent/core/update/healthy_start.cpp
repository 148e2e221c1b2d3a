#include "agent/core/update/healthy_start.hpp"

#include <unistd.h>

#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/core/update/file_write.hpp"
#include "agent/core/update/install_layout.hpp"
#include "base/file_bytes.hpp"
#include "base/path_names.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::core {

namespace fs = std::filesystem;

namespace {

void remove_file(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Strictly below `folder` (never the folder itself), links of the existing parts resolved.
bool lies_inside(const fs::path& path, const fs::path& folder) {
  return base::is_inside_root_on_disk(path, folder) && !base::is_inside_root_on_disk(folder, path);
}

std::uint64_t next_start_count(const fs::path& file, std::string_view version) {
  const auto bytes = base::read_file_bytes(file);
  if (!bytes || !*bytes) return 1;
  const auto parsed = nlohmann::json::parse(**bytes, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return 1;
  const auto v = parsed.find("version");
  const auto s = parsed.find("starts");
  if (v == parsed.end() || !v->is_string() || v->get<std::string>() != version) return 1;
  // A negative or fractional count does not count.
  if (s == parsed.end() || !s->is_number_unsigned()) return 1;
  const std::uint64_t starts = s->get<std::uint64_t>();
  return starts == UINT64_MAX ? starts : starts + 1;
}

bool is_plain_directory(const fs::directory_entry& entry, std::error_code& ec) {
  const fs::file_status status = entry.symlink_status(ec);
  return !ec && fs::is_directory(status);
}

bool counts_as_version(const std::string& name, std::string_view keep) {
  return name != keep && !name.starts_with(".staging-") && is_version_dir_name(name);
}

}  // namespace

std::optional<RollbackRecord> read_rollback_record() {
  const auto bytes = base::read_file_bytes(update_state_dir() / "rollback.json");
  if (!bytes || !*bytes) return std::nullopt;
  auto record = record::from_text<RollbackRecord>(**bytes);
  if (!record) return std::nullopt;
  return *std::move(record);
}

Result<void> record_startup(std::string_view version) {
  const fs::path folder = update_state_dir() / "health";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(Error(ec.message()));
  const fs::path file = folder / (sanitize_version_name(version) + ".json");
  const std::uint64_t starts = next_start_count(file, version);
  nlohmann::json record;  // keys in ascending order
  record["pid"] = static_cast<std::uint64_t>(::getpid());
  record["started_at_unix"] = base::unix_now_secs();
  record["starts"] = starts;
  record["version"] = std::string(version);
  ZELT_TRY(write_whole_file(file, record.dump()));
  cleanup_after_healthy_starts(version, starts);
  return {};
}

void confirm_healthy_start(std::string_view version) {
  const fs::path state = update_state_dir();
  const auto record = read_rollback_record();
  if (!record) {
    remove_file(state / "launch-state.json");
    return;
  }
  if (record->version == version && record->status == "watching") {
    // The path comes from a file another program writes: only folders of ours are deleted.
    const auto root = install_root();
    const fs::path backup(record->backup);
    if (!record->backup.empty() && (lies_inside(backup, state) || (root && lies_inside(backup, *root)))) {
      std::error_code ignored;
      fs::remove_all(backup, ignored);
    } else {
      ZELT_LOG_WARN("update.rollback", "rollback backup {} lies outside the install root and the update folder; left in place",
                    record->backup);
    }
    remove_file(state / "rollback.json");
    ZELT_LOG_INFO("update.rollback", "version {} healthy; cleared rollback backup", version);
  }
  std::error_code ec;
  const std::string keep = fmt::format("{}.tar", version);
  for (auto it = fs::directory_iterator(state / "packages", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = base::decode_utf8_lossy(it->path().filename().string());
    if (name.ends_with(".tar") && name != keep && !fs::is_directory(it->symlink_status(ec))) remove_file(it->path());
    ec.clear();
  }
  remove_file(state / "launch-state.json");
}

void cleanup_after_healthy_starts(std::string_view version, std::uint64_t starts) {
  if (starts <= 1 || !install_layout_active()) return;
  const auto root = install_root();
  if (!root) return;
  const auto current = base::read_file_bytes(*root / "current.txt");
  if (!current || !*current) return;
  if (base::trim_unicode_space(**current) != fmt::format("versions/{}", version)) return;
  const auto removed = cleanup_old_versions(*root, version);
  if (!removed) {
    ZELT_LOG_WARN("update.cleanup", "cleanup old versions: {}", removed.error().message);
  } else if (*removed > 0) {
    ZELT_LOG_INFO("update.cleanup", "removed {} old install version(s) after {} healthy starts", *removed, starts);
  }
}

Result<std::size_t> cleanup_old_versions(const fs::path& root, std::string_view keep) {
  const fs::path versions = root / "versions";
  std::error_code ec;
  fs::directory_iterator it(versions, ec);
  if (ec) return std::unexpected(Error::format("read {}: {}", versions.string(), ec.message()));
  std::size_t removed = 0, failed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(Error(ec.message()));
    const std::string name = base::decode_utf8_lossy(it->path().filename().string());
    if (!counts_as_version(name, keep)) continue;
    std::error_code stat_error;
    const bool directory = is_plain_directory(*it, stat_error);
    if (stat_error) return std::unexpected(Error::format("stat {}: {}", it->path().string(), stat_error.message()));
    if (!directory) continue;
    std::error_code remove_error;
    fs::remove_all(it->path(), remove_error);
    if (remove_error) {
      ZELT_LOG_WARN("update.cleanup", "remove {}: {}", it->path().string(), remove_error.message());
      ++failed;
    } else {
      ZELT_LOG_INFO("update.cleanup", "removed old version {}", name);
      ++removed;
    }
  }
  if (ec) return std::unexpected(Error(ec.message()));

  bool any_left = false;
  std::error_code list_error;
  for (auto again = fs::directory_iterator(versions, list_error); !list_error && again != fs::directory_iterator();
       again.increment(list_error)) {
    std::error_code stat_error;
    if (counts_as_version(base::decode_utf8_lossy(again->path().filename().string()), keep) &&
        is_plain_directory(*again, stat_error))
      any_left = true;
  }
  if (!list_error && !any_left) remove_file(root / "previous.txt");
  if (failed > 0) return std::unexpected(Error::format("{} old version dir(s) could not be removed", failed));
  return removed;
}

}  // namespace zelt::core
