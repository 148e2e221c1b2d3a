#include "ai/permissions/tool_grant_store.hpp"

#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/file_lock.hpp"
#include "base/paths.hpp"
#include "base/record/json_lines.hpp"
#include "base/record/state_file.hpp"
#include "log/log.hpp"

namespace zelt::permissions {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kToolGrantStoreLog = "ai.tool_grant";

void become_empty(ToolGrantStore& store, std::optional<base::FileStamp> stamp, bool read_only) {
  store.grants.clear();
  store.modified = stamp;
  store.read_only = read_only;
}

struct ProcessStore {
  std::mutex mu;
  ToolGrantStore store;  // guarded by mu
};

ProcessStore& process_store() {
  static ProcessStore* store = new ProcessStore();  // lives until the process ends
  return *store;
}

}  // namespace

fs::path tool_grants_path() { return base::data_path("ai/tool_grants.json"); }
fs::path tool_grants_lock_path() { return fs::path(tool_grants_path()).replace_extension("json.lock"); }
fs::path tool_grants_backup_path() { return record::corrupt_backup_path(tool_grants_path()); }
fs::path tool_grants_audit_path() { return base::data_path("ai/tool_grants_audit.jsonl"); }

void load_tool_grants(ToolGrantStore& store) {
  const auto path = tool_grants_path();
  if (store.file != path) {
    store = ToolGrantStore{};
    store.file = path;
  }
  const auto stamp = base::file_stamp(path);
  if (!stamp) {
    if (!store.modified) return;
  } else if (store.modified && *store.modified == *stamp) {
    return;
  }
  const auto now_stamp = base::file_stamp(path);
  if (!now_stamp) {
    become_empty(store, std::nullopt, false);
    return;
  }
  const auto text = base::read_file_bytes(path);
  if (!text) {
    log::warn(kToolGrantStoreLog, fmt::format("failed to read tool grants: {}", text.error().message));
    become_empty(store, now_stamp, false);
    return;
  }
  if (!*text) {  // removed between the two looks
    become_empty(store, std::nullopt, false);
    return;
  }
  auto parsed = record::from_text<GrantFile>(**text);
  if (!parsed) {
    const auto backup = tool_grants_backup_path();
    std::error_code ignored;
    fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ignored);
    log::warn(kToolGrantStoreLog, fmt::format("failed to parse tool grants (backup at {}): {}; running with an empty set",
                                   backup.string(), parsed.error().message));
    become_empty(store, now_stamp, false);
    return;
  }
  if (parsed->version > kToolGrantFileVersion) {
    log::warn(kToolGrantStoreLog, fmt::format("tool grants file version {} is unknown (expected {}); read-only", parsed->version,
                                   kToolGrantFileVersion));
    become_empty(store, now_stamp, true);
    return;
  }
  std::map<std::string, ToolGrant> grants;
  for (auto& [key, grant] : parsed->grants) {
    std::string canonical(tools::canonical_tool_name(grant.tool));
    if (canonical.empty()) continue;
    grant.tool = canonical;
    grants.insert_or_assign(std::move(canonical), std::move(grant));
  }
  store.grants = std::move(grants);
  store.modified = now_stamp;
  store.read_only = false;
}

Result<void> save_tool_grants(ToolGrantStore& store) {
  if (store.read_only) return std::unexpected(Error("工具授权文件版本未知，只读；拒绝写入"));
  const GrantFile file{.version = kToolGrantFileVersion, .grants = store.grants};
  auto text = record::json_text(record::to_json<GrantFile, nlohmann::ordered_json>(file), record::JsonLayout::Pretty);
  if (!text) return std::unexpected(Error::format("序列化失败: {}", text.error().message));
  const auto path = tool_grants_path();
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(Error::format("创建目录失败: {}", ec.message()));
  ZELT_TRY(base::atomic_write(path, *text));
  store.file = path;
  store.modified = base::file_stamp(path);
  return {};
}

Result<void> save_tool_grants_or_roll_back(ToolGrantStore& store, std::map<std::string, ToolGrant> previous) {
  auto saved = save_tool_grants(store);
  if (!saved) store.grants = std::move(previous);
  return saved;
}

void append_tool_grant_audit(std::string_view event, const ToolGrant& grant,
                             std::optional<std::string_view> old_fingerprint, std::uint64_t ts) {
  nlohmann::json entry = {
      {"event", event},
      {"expires_at", grant.expires_at ? nlohmann::json(*grant.expires_at) : nlohmann::json(nullptr)},
      {"fingerprint", grant.fingerprint},
      {"granted_at", grant.granted_at},
      {"old_fingerprint", old_fingerprint ? nlohmann::json(std::string(*old_fingerprint)) : nlohmann::json(nullptr)},
      {"origin", record::word(grant.origin)},
      {"reviewed_at", grant.reviewed_at ? nlohmann::json(*grant.reviewed_at) : nlohmann::json(nullptr)},
      {"skip_confirm", grant.skip_confirm},
      {"source", record::word(grant.source)},
      {"tool", grant.tool},
      {"ts", ts},
  };
  const auto path = tool_grants_audit_path();
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) {
    log::warn(kToolGrantStoreLog, fmt::format("create audit dir failed: {}", ec.message()));
    return;
  }
  // One append of the whole line; the journal helper opens, writes and closes in one step, so an
  // open failure and a write failure both come back here.
  if (auto appended = record::append_json_line(path, entry); !appended)
    log::warn(kToolGrantStoreLog, fmt::format("write audit failed: {}", appended.error().message));
}

void with_grant_lock_frame(const std::function<void(ToolGrantStore&)>& operation) {
  const auto lock_path = tool_grants_lock_path();
  std::error_code ignored;
  fs::create_directories(lock_path.parent_path(), ignored);
  std::optional<base::FileLock> file_lock;
  if (auto taken = base::FileLock::lock_within(lock_path, kToolGrantLockWait); !taken) {
    log::warn(kToolGrantStoreLog, fmt::format("tool grants lock unavailable ({}); continuing without the file lock",
                                   taken.error().message));
  } else if (!*taken) {
    log::warn(kToolGrantStoreLog, fmt::format("tool grants lock still held after {} ms; continuing without the file lock",
                                   kToolGrantLockWait.count()));
  } else {
    file_lock = std::move(*taken);
  }
  auto& shared = process_store();
  {
    std::lock_guard lock(shared.mu);
    load_tool_grants(shared.store);
    operation(shared.store);
  }
  file_lock.reset();
}

}  // namespace zelt::permissions
